#!/usr/bin/python3
"""Receives a stream of messages from testing/peers/ws_server.py with Python
websockets, for comparison with our client in bench/WebSocket_bench.

usage: ws_bench_client.py URL ROUNDS COUNT SIZE [--deflate]

Each round asks the server for COUNT binary messages of SIZE bytes ("!stream")
and prints "TIME <seconds>" once all have arrived.
"""
import asyncio
import sys
import time

import websockets


async def main():
    url, rounds, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    deflate = "--deflate" in sys.argv
    async with websockets.connect(url, compression="deflate" if deflate else None, max_size=None,
                                  ping_interval=None) as ws:
        print("READY", flush=True)
        for _ in range(rounds):
            start = time.perf_counter()
            await ws.send(f"!stream {count} {size}")
            for _ in range(count):
                message = await ws.recv()
                assert len(message) == size
            print("TIME", time.perf_counter() - start, flush=True)


if __name__ == "__main__":
    asyncio.run(main())
