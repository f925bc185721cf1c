#!/usr/bin/python3
"""Packet echo server for the network runtime's packet-socket tests.

UDP: every datagram is sent back to its sender. TCP (plain and, with --cert
and --key, TLS): messages are framed by a 16-bit big-endian length; each
message is sent back framed. The message b"BURST" is answered instead with
100 framed messages, message i being i bytes of the value i, written to the
stream in one piece. Prints "UDP <port>", "TCP <port>" and "TLS <port>" (the
last with a certificate only) once it listens on 127.0.0.1.
"""
import argparse
import asyncio
import ssl
import struct


class Echo(asyncio.DatagramProtocol):
    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        self.transport.sendto(data, addr)


def frame(message):
    return struct.pack(">H", len(message)) + message


async def serve_stream(reader, writer):
    try:
        while True:
            head = await reader.readexactly(2)
            (length,) = struct.unpack(">H", head)
            message = await reader.readexactly(length)
            if message == b"BURST":
                writer.write(b"".join(frame(bytes([i % 256]) * i) for i in range(100)))
            else:
                writer.write(frame(message))
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError, ssl.SSLError):
        pass
    writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    loop = asyncio.get_running_loop()
    udp, _ = await loop.create_datagram_endpoint(Echo, local_addr=("127.0.0.1", 0))
    print("UDP", udp.get_extra_info("sockname")[1], flush=True)
    tcp = await asyncio.start_server(serve_stream, "127.0.0.1", 0)
    print("TCP", tcp.sockets[0].getsockname()[1], flush=True)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        tls = await asyncio.start_server(serve_stream, "127.0.0.1", 0, ssl=context)
        print("TLS", tls.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
