#!/usr/bin/python3
"""TCP echo server for the network runtime's tests.

Echoes every byte back. A client line "BYE\\n" is answered with "bye\\n" and
the server then closes that connection. Listens on --host (127.0.0.1 or ::1)
at a free port and prints "PORT <n>" once it accepts connections.
"""
import argparse
import asyncio
import socket


async def serve(reader, writer):
    buffered = b""
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            buffered = (buffered + data)[-4:]
            if buffered.endswith(b"BYE\n"):
                writer.write(data[: data.rfind(b"BYE\n")] + b"bye\n")
                await writer.drain()
                break
            writer.write(data)
            await writer.drain()
    except ConnectionError:
        pass
    writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    server = await asyncio.start_server(serve, args.host, 0, family=family)
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
