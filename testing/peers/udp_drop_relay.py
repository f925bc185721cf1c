#!/usr/bin/python3
"""A UDP relay between one client and a server on 127.0.0.1 that loses the
client's first datagrams: the first --drop datagrams from the client are
dropped (each reported by a line "DROPPED <n>"), every other datagram is
passed on, both ways. Prints "PORT <n>" once it listens.
"""
import argparse
import asyncio


class Relay(asyncio.DatagramProtocol):
    def __init__(self, server, drop):
        self.server = server
        self.drop = drop
        self.dropped = 0
        self.client = None

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        if addr == self.server:
            if self.client:
                self.transport.sendto(data, self.client)
            return
        self.client = addr
        if self.dropped < self.drop:
            self.dropped += 1
            print("DROPPED", self.dropped, flush=True)
            return
        self.transport.sendto(data, self.server)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", type=int, required=True)
    parser.add_argument("--drop", type=int, default=1)
    args = parser.parse_args()
    loop = asyncio.get_running_loop()
    transport, _ = await loop.create_datagram_endpoint(
        lambda: Relay(("127.0.0.1", args.to), args.drop), local_addr=("127.0.0.1", 0))
    print("PORT", transport.get_extra_info("sockname")[1], flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
