#!/usr/bin/python3
"""The media server's video role, for the video transport's peer tests:
command and data joins over TLS on TCP (each message behind its length as a
16-bit big-endian number) and over UDP, the video bind (13), peer-to-peer
bind responses (16) and switches (19), and types 7, 8, 9, 11 and 12 relayed
from one client (roster id) to the other through a link of a given delay,
loss and cap. It also plays the far client of a peer-to-peer path: a UDP
endpoint that answers connect requests (17) with connect responses (18).

usage: video_server.py --cert CERT --key KEY

Listens on 127.0.0.1 and on 127.0.0.2 with the same ports, and prints
"UDP <port>", "TCP <port>" and "PEER <port>" (the far client, on 127.0.0.1).
A connection's role follows the connection type of its join: "cmd" (16,
1040), "data" (33, 36, 1060) or "p2p" (161). Reports, one line each:
  JOIN <role> type=<t> roster=<r> seq=<join sequence> at=<server address>   (a connection's first join)
  LEAVE <role> type=<t>
  BIND <role> roster=<r> frame=<hex of the frame as received>
  RTP <role> roster=<r> seq=<n> tick=<n> flags=<n> len=<n>
  RTCP <role> roster=<r> hex=<message>
  COMMAND <role> roster=<r>
  QOSREPORT <role> roster=<r>
  QOSCONTROL <role> roster=<r>
  P2PBIND roster=<r>                    (answered on that client's command connection)
  PEER <type> from=<role of the sender>  (what reaches the far client)
  CLOSED <role>
Controls, one a line on standard input (TARGET: a role, or role@roster):
  refuse N                 answer joins with result N (0: accept)
  noanswer TYPES|none      leave joins of these connection types unanswered (comma separated)
  silent on|off            answer and send nothing at all
  keepalive ROLE N|none    keep-alive responses to that role carry status N (none: no response)
  send TARGET HEX          send a raw message
  rtp TARGET SEQ COUNT     send COUNT video RTP messages (type 8) from sequence SEQ
  switch TARGET on|off     send a peer-to-peer switch
  peer-answer on|off       the far client answers connect requests (on at the start)
  bind-peers on|off        a bind is answered with the address of another client's peer-to-peer
                           connection instead of the far client's (unanswered while there is none),
                           so that two clients connect to each other
  peer-send HEX            the far client sends a datagram to the last peer-to-peer socket
  spoof-p2p HEX            a datagram to the last peer-to-peer socket from a port nobody knows
  link DELAY_MS LOSS CAP [QUEUE_MS]   relayed messages wait DELAY_MS and are lost with probability
                           LOSS; RTP leaves at CAP bytes per second (0: no cap) from a drop-tail
                           queue of QUEUE_MS (at the cap; default 500), the rest passes that queue
  close TARGET             end stream connections
  count PREFIX, before FIRST|LAST   as media_server.py
"""
import argparse
import asyncio
import os
import random
import ssl
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media_pdu  # noqa: E402
from media_server import Reports, read_controls  # noqa: E402

ROLES = {16: "cmd", 1040: "cmd", 33: "data", 36: "data", 1060: "data", 161: "p2p"}
RELAYED = {7: "cmd", 8: "data", 9: "data", 11: "data", 12: "data"}


class Connection:
    def __init__(self, sender, closer, at, framed):
        self.send = sender
        self.close = closer
        self.at = at
        self.framed = framed
        self.role = None
        self.roster = None
        self.sequence = None
        self.address = None


class Link:
    """One direction of the relay: delay, random loss, a cap with a drop-tail queue."""

    def __init__(self):
        self.delay = 0.0
        self.loss = 0.0
        self.cap = 0
        self.queue = 0.5
        self.free_at = 0.0
        self.random = random.Random(7)

    def schedule(self, length, now, capped):
        """When the message arrives, or None when it is lost."""
        if self.random.random() < self.loss:
            return None
        leave = now
        if self.cap and capped:
            start = max(now, self.free_at)
            if start - now > self.queue:
                return None
            self.free_at = start + length / self.cap
            leave = self.free_at
        return leave + self.delay


class VideoServer(Reports):
    def __init__(self):
        super().__init__()
        self.result = 0
        self.noanswer = set()
        self.silent = False
        self.keepalive = {}
        self.next_seq = 7
        self.connections = []
        self.udp = {}           # (local ip, client address) -> Connection
        self.links = {}         # sending roster -> Link
        self.link_settings = (0.0, 0.0, 0, 0.5)
        self.peer_answer = True
        self.bind_peers = False
        self.peer_transport = None
        self.p2p_address = None
        self.peer_port = 0

    def find(self, target):
        role, _, roster = target.partition("@")
        return [c for c in self.connections
                if c.role == role and (not roster or c.roster == roster.encode())]

    def send(self, connection, data):
        if not self.silent:
            connection.send(data)

    def lost(self, connection):
        if connection in self.connections:
            self.connections.remove(connection)
            self.report(f"CLOSED {connection.role}")

    def received(self, connection, data, frame):
        if self.silent or len(data) < 2:
            return
        (kind,) = struct.unpack(">H", data[:2])
        if kind == 3:
            self.on_join(connection, data)
            return
        who = f"{connection.role} roster={(connection.roster or b'').decode()}"
        if kind == 1:
            message = media_pdu.parse(data)
            status = self.keepalive.get(connection.role, 0)
            if message and status is not None:
                self.send(connection, media_pdu.build(dict(message, type=2, result=status, version=14)))
        elif kind == 5:
            message = media_pdu.parse(data) or {}
            self.report(f"LEAVE {connection.role} type={message.get('connection_type')}")
        elif kind == 13:
            self.report(f"BIND {who} frame={frame.hex()}")
        elif kind == 15:
            self.report(f"P2PBIND roster={(connection.roster or b'').decode()}")
            self.answer_bind(connection)
        elif kind in RELAYED:
            self.report_media(kind, who, data)
            self.relay(connection, kind, data)

    def report_media(self, kind, who, data):
        if kind == 8:
            message = media_pdu.parse(data) or {}
            self.report(f"RTP {who} seq={message.get('sequence')} tick={message.get('tick')} "
                        f"flags={message.get('flags')} len={len(data)}")
        elif kind == 9:
            self.report(f"RTCP {who} hex={data.hex()}")
        else:
            self.report(f"{ {7: 'COMMAND', 11: 'QOSREPORT', 12: 'QOSCONTROL'}[kind]} {who}")

    def relay(self, source, kind, data):
        targets = [c for c in self.connections
                   if c.role == RELAYED[kind] and c.roster and c.roster != source.roster]
        if not targets:
            return
        link = self.links.setdefault(source.roster, self.new_link())
        loop = asyncio.get_running_loop()
        # Media fills the capped queue; the rest passes it, as a priority queue would.
        arrive = link.schedule(len(data), loop.time(), kind == 8)
        if arrive is None:
            return
        for target in targets:
            loop.call_at(arrive, self.send, target, data)

    def new_link(self):
        link = Link()
        link.delay, link.loss, link.cap, link.queue = self.link_settings
        return link

    def on_join(self, connection, data):
        message = media_pdu.parse(data)
        if message is None:
            return
        kind = message["connection_type"]
        first = connection.role is None
        connection.role = ROLES.get(kind, f"type{kind}")
        connection.roster = message["roster_id"]
        if connection.sequence is None:
            self.next_seq += 1
            connection.sequence = self.next_seq
        if first:
            self.report(f"JOIN {connection.role} type={kind} roster={connection.roster.decode()} "
                        f"seq={connection.sequence} at={connection.at}")
        if kind == 161:
            self.p2p_address = connection.address
        if kind in self.noanswer:
            return
        reply = {"type": 4, "result": self.result, "version": 14, "conf_id": message["conf_id"],
                 "id": message["roster_id"], "second": b"", "connection_type": kind,
                 "sequence": connection.sequence, "public_address": b"127.0.0.1"}
        self.send(connection, media_pdu.build(reply))

    def answer_bind(self, connection):
        local = f"127.0.0.1:{self.peer_port}"
        if self.bind_peers:
            others = [c for c in self.connections if c.role == "p2p" and c.roster != connection.roster]
            if not others:
                return
            host, port = others[-1].address[:2]
            local = f"{host}:{port}"
        entry = {"first": b"", "local_address": local.encode(), "public_address": b""}
        response = media_pdu.build({"type": 16, "entries": [entry], "self_flag": 1})
        for cmd in self.find("cmd@" + connection.roster.decode()):
            self.send(cmd, response)

    def control(self, words):
        op, args = words[0], words[1:]
        if self.query(op, args):
            return
        if op == "refuse":
            self.result = int(args[0])
        elif op == "noanswer":
            self.noanswer = set() if args[0] == "none" else {int(t) for t in args[0].split(",")}
        elif op == "silent":
            self.silent = args[0] == "on"
        elif op == "keepalive":
            self.keepalive[args[0]] = None if args[1] == "none" else int(args[1])
        elif op == "send":
            for connection in self.find(args[0]):
                self.send(connection, bytes.fromhex(args[1]))
        elif op == "rtp":
            for i in range(int(args[2])):
                message = media_pdu.build({"type": 8, "sequence": (int(args[1]) + i) & 0xFFFF, "tick": 0,
                                           "flags": 0, "payload": b"\x80" + b"\x00" * 99})
                for connection in self.find(args[0]):
                    self.send(connection, message)
        elif op == "switch":
            for connection in self.find(args[0]):
                self.send(connection, media_pdu.build({"type": 19, "on": 1 if args[1] == "on" else 0}))
        elif op == "peer-answer":
            self.peer_answer = args[0] == "on"
        elif op == "bind-peers":
            self.bind_peers = args[0] == "on"
        elif op == "peer-send":
            if self.p2p_address:
                self.peer_transport.sendto(bytes.fromhex(args[0]), self.p2p_address)
        elif op == "spoof-p2p":
            asyncio.get_running_loop().create_task(self.spoof(bytes.fromhex(args[0])))
        elif op == "link":
            queue = float(args[3]) / 1000 if len(args) > 3 else 0.5
            self.link_settings = (float(args[0]) / 1000, float(args[1]), int(args[2]), queue)
            self.links.clear()
        elif op == "close":
            for connection in self.find(args[0]):
                connection.close()

    async def spoof(self, data):
        if self.p2p_address:
            loop = asyncio.get_running_loop()
            other, _ = await loop.create_datagram_endpoint(asyncio.DatagramProtocol, local_addr=("127.0.0.1", 0))
            other.sendto(data, self.p2p_address)
            await asyncio.sleep(0.05)
            other.close()
        print("SPOOFED", flush=True)

    def peer_received(self, data, addr):
        if len(data) < 2:
            return
        (kind,) = struct.unpack(">H", data[:2])
        sender = "p2p" if addr == self.p2p_address else "other"
        self.report(f"PEER {kind} from={sender}")
        if kind == 17 and self.peer_answer:
            self.peer_transport.sendto(struct.pack(">H", 18), addr)


class Udp(asyncio.DatagramProtocol):
    def __init__(self, server, at):
        self.server = server
        self.at = at

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        key = (self.at, addr)
        connection = self.server.udp.get(key)
        if connection is None:
            connection = Connection(lambda d, a=addr: self.transport.sendto(d, a),
                                    lambda k=key: self.forget(k), self.at, False)
            connection.address = addr
            self.server.udp[key] = connection
            self.server.connections.append(connection)
        self.server.received(connection, data, data)

    def forget(self, key):
        connection = self.server.udp.pop(key, None)
        if connection:
            self.server.lost(connection)


class Peer(asyncio.DatagramProtocol):
    def __init__(self, server):
        self.server = server

    def connection_made(self, transport):
        self.server.peer_transport = transport

    def datagram_received(self, data, addr):
        self.server.peer_received(data, addr)


def framed_stream(server, at):
    async def serve(reader, writer):
        connection = Connection(lambda d: writer.write(struct.pack(">H", len(d)) + d), writer.close, at, True)
        server.connections.append(connection)
        try:
            while True:
                head = await reader.readexactly(2)
                (length,) = struct.unpack(">H", head)
                body = await reader.readexactly(length)
                server.received(connection, body, head + body)
        except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError):
            pass
        server.lost(connection)
        writer.close()
    return serve


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    server = VideoServer()
    loop = asyncio.get_running_loop()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    udp, _ = await loop.create_datagram_endpoint(lambda: Udp(server, "127.0.0.1"), local_addr=("127.0.0.1", 0))
    udp_port = udp.get_extra_info("sockname")[1]
    await loop.create_datagram_endpoint(lambda: Udp(server, "127.0.0.2"), local_addr=("127.0.0.2", udp_port))
    tcp = await asyncio.start_server(framed_stream(server, "127.0.0.1"), "127.0.0.1", 0, ssl=context)
    tcp_port = tcp.sockets[0].getsockname()[1]
    await asyncio.start_server(framed_stream(server, "127.0.0.2"), "127.0.0.2", tcp_port, ssl=context)
    peer, _ = await loop.create_datagram_endpoint(lambda: Peer(server), local_addr=("127.0.0.1", 0))
    server.peer_port = peer.get_extra_info("sockname")[1]
    print("UDP", udp_port, flush=True)
    print("TCP", tcp_port, flush=True)
    print("PEER", server.peer_port, flush=True)
    await read_controls(server)


if __name__ == "__main__":
    asyncio.run(main())
