#!/usr/bin/python3
"""A media server for the audio transport's peer tests: joins, keep-alives,
leaves, audio commands and media over UDP, over TLS on TCP (each message
behind its length as a 16-bit big-endian number) and over a web socket in TLS
(Python websockets, which refuses unmasked client frames and malformed keys),
with the messages of media_pdu.py.

usage: media_server.py --cert CERT --key KEY [--conf-id N] [--roster-id ID]

Prints "UDP <port>", "TCP <port>" and "WSS <port>" once it listens on
127.0.0.1. Each connection is named by its carrier ("udp", "tcp", "wss").
What arrives is reported one line each:
  JOIN <carrier> conf=<id> roster=<id> type=<connection type> auth=<text>
  KEEPALIVE <carrier> flag=<audio flag>
  LEAVE <carrier> type=<connection type>
  COMMAND <carrier> seq=<n> type=<command type> value=<n>
  ACK <carrier> seq=<n>
  RTP <carrier> seq=<n> len=<n>
  RTCP <carrier>
  OTHER <carrier> type=<message type> len=<n>
  CLOSED <carrier>

Controls, one a line on standard input:
  refuse N              answer joins with result N (0: accept)
  answer CARRIERS       answer joins on these carriers only (comma separated)
  joinseq shared|each   one join sequence for every connection, or one each
  joinids CONF ROSTER   answer joins for this conference and roster instead
  silent on|off         answer and send nothing at all
  keepalive N           keep-alive responses carry status N
  ack on|off            acknowledge the client's commands or not
  rtp CARRIERS SEQ SSRC send an RTP packet on each carrier given ("all": every joined one)
  rtcp CARRIERS         send an RTCP packet
  send CARRIERS HEX     send a raw message
  command CARRIERS SEQ TYPE VALUE   send an audio command
  spoof HEX             send a datagram to the UDP client from another port
  close CARRIERS        end the stream connections
  stall on|off          stop reading the web socket (its client's queue fills)
  stall-tcp on|off      stop reading the length-framed stream (its client's queue fills)
  count PREFIX          answer "COUNT <n>": the report lines so far that start with PREFIX
  before FIRST|LAST     answer "BEFORE yes" when the first report line starting with FIRST
                        came before the last one starting with LAST, else "BEFORE no"
"""
import argparse
import asyncio
import os
import ssl
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media_pdu  # noqa: E402

import websockets  # noqa: E402


class Reports:
    """The report lines of a peer and the two questions about them."""

    def __init__(self):
        self.reports = []

    def report(self, line):
        self.reports.append(line)
        print(line, flush=True)

    def query(self, op, args):
        """Answers "count" and "before"; False for any other control."""
        if op == "before":
            first, last = " ".join(args).split("|")
            firsts = [i for i, line in enumerate(self.reports) if line.startswith(first)]
            lasts = [i for i, line in enumerate(self.reports) if line.startswith(last)]
            answer = "yes" if firsts and lasts and firsts[0] < lasts[-1] else "no"
            print(f"BEFORE {answer}", flush=True)
        elif op == "count":
            count = sum(1 for line in self.reports if line.startswith(" ".join(args)))
            print(f"COUNT {count}", flush=True)
        else:
            return False
        return True


class Server(Reports):
    def __init__(self, conf_id, roster_id):
        super().__init__()
        self.result = 0
        self.answer = {"udp", "tcp", "wss"}
        self.join_seq_shared = True
        self.next_seq = 7
        self.join_ids = None
        self.silent = False
        self.keepalive_status = 0
        self.ack = True
        self.conf_id = conf_id
        self.roster_id = roster_id
        self.senders = {}      # carrier -> callable(bytes)
        self.closers = {}      # carrier -> callable()
        self.sequences = {}    # carrier -> join sequence of its connection
        self.joined = set()
        self.udp_client = None
        self.udp_transport = None
        self.reading = asyncio.Event()
        self.reading.set()
        self.reading_tcp = asyncio.Event()
        self.reading_tcp.set()

    def send(self, carrier, data):
        if not self.silent and carrier in self.senders:
            self.senders[carrier](data)

    def connection_lost(self, carrier):
        self.senders.pop(carrier, None)
        self.closers.pop(carrier, None)
        self.sequences.pop(carrier, None)
        self.joined.discard(carrier)
        self.report(f"CLOSED {carrier}")

    def join_sequence(self, carrier):
        if carrier not in self.sequences:
            if self.join_seq_shared:
                self.sequences[carrier] = 7
            else:
                self.next_seq += 1
                self.sequences[carrier] = self.next_seq
        return self.sequences[carrier]

    def received(self, carrier, data):
        if self.silent or len(data) < 2:
            return
        if len(data) >= 12 and data[0] & 0xC0 == 0x80:
            if data[1] & 0x60 == 0x40:
                self.report(f"RTCP {carrier}")
            else:
                self.report(f"RTP {carrier} seq={struct.unpack('>H', data[2:4])[0]} len={len(data)}")
            return
        message = media_pdu.parse(data)
        if message is None:
            self.report(f"OTHER {carrier} type={struct.unpack('>H', data[:2])[0]} len={len(data)}")
            return
        kind = message["type"]
        if kind == 3:
            self.on_join(carrier, message)
        elif kind == 1:
            self.report(f"KEEPALIVE {carrier} flag={message['flag']}")
            reply = dict(message, type=2, result=self.keepalive_status, version=14)
            self.send(carrier, media_pdu.build(reply))
        elif kind == 5:
            self.report(f"LEAVE {carrier} type={message['connection_type']}")
        elif kind == 202:
            value = message.get("value", 0)
            self.report(f"COMMAND {carrier} seq={message['sequence']} type={message['command_type']} value={value}")
            if self.ack:
                self.send(carrier, media_pdu.build({"type": 203, "sequence": message["sequence"]}))
        elif kind == 203:
            self.report(f"ACK {carrier} seq={message['sequence']}")
        else:
            self.report(f"OTHER {carrier} type={kind} len={len(data)}")

    def on_join(self, carrier, message):
        self.report(f"JOIN {carrier} conf={message['conf_id']} roster={message['roster_id'].decode()} "
                    f"type={message['connection_type']} auth={message['authorization'].decode()}")
        if carrier not in self.answer:
            return
        conf, roster = self.join_ids or (message["conf_id"], message["roster_id"])
        if self.result == 0:
            self.joined.add(carrier)
        reply = {"type": 4, "result": self.result, "version": 14, "conf_id": conf, "id": roster,
                 "second": b"", "connection_type": message["connection_type"],
                 "sequence": self.join_sequence(carrier), "public_address": b"127.0.0.1"}
        self.send(carrier, media_pdu.build(reply))

    def carriers(self, text):
        if text == "all":
            return sorted(self.joined)
        return text.split(",")

    def control(self, words):
        op, args = words[0], words[1:]
        if self.query(op, args):
            return
        if op == "refuse":
            self.result = int(args[0])
        elif op == "answer":
            self.answer = set(args[0].split(","))
        elif op == "joinseq":
            self.join_seq_shared = args[0] == "shared"
        elif op == "joinids":
            self.join_ids = (int(args[0]), args[1].encode())
        elif op == "silent":
            self.silent = args[0] == "on"
        elif op == "keepalive":
            self.keepalive_status = int(args[0])
        elif op == "ack":
            self.ack = args[0] == "on"
        elif op == "rtp":
            packet = bytes([0x80, 0x00]) + struct.pack(">HII", int(args[1]), 0, int(args[2])) + b"\x00" * 20
            for carrier in self.carriers(args[0]):
                self.send(carrier, packet)
        elif op == "rtcp":
            packet = bytes([0x80, 0xC8]) + struct.pack(">HI", 6, 1) + b"\x00" * 20
            for carrier in self.carriers(args[0]):
                self.send(carrier, packet)
        elif op == "send":
            for carrier in self.carriers(args[0]):
                self.send(carrier, bytes.fromhex(args[1]))
        elif op == "command":
            message = {"type": 202, "sequence": int(args[1]), "command_type": int(args[2]), "value": int(args[3])}
            if int(args[2]) == 3:
                message["rosters"] = [{"id": int(args[3]), "state": 1, "flag": 0}]
            for carrier in self.carriers(args[0]):
                self.send(carrier, media_pdu.build(message))
        elif op == "spoof":
            asyncio.get_running_loop().create_task(self.spoof(bytes.fromhex(args[0])))
        elif op in ("stall", "stall-tcp"):
            event = self.reading if op == "stall" else self.reading_tcp
            if args[0] == "on":
                event.clear()
            else:
                event.set()
        elif op == "close":
            for carrier in self.carriers(args[0]):
                closer = self.closers.get(carrier)
                if closer:
                    closer()

    async def spoof(self, data):
        if not self.udp_client:
            return
        loop = asyncio.get_running_loop()
        other, _ = await loop.create_datagram_endpoint(asyncio.DatagramProtocol, local_addr=("127.0.0.1", 0))
        other.sendto(data, self.udp_client)
        await asyncio.sleep(0.05)
        other.close()
        print("SPOOFED", flush=True)


class Udp(asyncio.DatagramProtocol):
    def __init__(self, server):
        self.server = server

    def connection_made(self, transport):
        self.server.udp_transport = transport

    def datagram_received(self, data, addr):
        server = self.server
        if server.udp_client != addr:
            server.udp_client = addr
            server.senders["udp"] = lambda d, a=addr: server.udp_transport.sendto(d, a)
            server.sequences.pop("udp", None)
        server.received("udp", data)


def framed_stream(server):
    async def serve(reader, writer):
        server.senders["tcp"] = lambda d: writer.write(struct.pack(">H", len(d)) + d)
        server.closers["tcp"] = writer.close
        server.sequences.pop("tcp", None)
        try:
            while True:
                await server.reading_tcp.wait()
                (length,) = struct.unpack(">H", await reader.readexactly(2))
                server.received("tcp", await reader.readexactly(length))
        except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError):
            pass
        server.connection_lost("tcp")
        writer.close()
    return serve


def web_socket(server):
    async def serve(ws, path=None):
        loop = asyncio.get_running_loop()
        server.senders["wss"] = lambda d: loop.create_task(ws.send(d))
        server.closers["wss"] = lambda: loop.create_task(ws.close())
        server.sequences.pop("wss", None)
        print(f"WSPATH {path or ws.path} agent={ws.request_headers.get('User-Agent')}", flush=True)
        try:
            async for message in ws:
                await server.reading.wait()
                if isinstance(message, bytes):
                    server.received("wss", message)
        except websockets.ConnectionClosed:
            pass
        server.connection_lost("wss")
    return serve


async def read_controls(server):
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        words = line.decode().split()
        if words:
            server.control(words)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--conf-id", type=int, default=0)
    parser.add_argument("--roster-id", default="")
    args = parser.parse_args()
    server = Server(args.conf_id, args.roster_id)
    loop = asyncio.get_running_loop()
    udp, _ = await loop.create_datagram_endpoint(lambda: Udp(server), local_addr=("127.0.0.1", 0))
    print("UDP", udp.get_extra_info("sockname")[1], flush=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    tcp = await asyncio.start_server(framed_stream(server), "127.0.0.1", 0, ssl=context)
    print("TCP", tcp.sockets[0].getsockname()[1], flush=True)
    wss = await websockets.serve(web_socket(server), "127.0.0.1", 0, ssl=context, max_size=70000)
    print("WSS", wss.sockets[0].getsockname()[1], flush=True)
    await read_controls(server)


if __name__ == "__main__":
    asyncio.run(main())
