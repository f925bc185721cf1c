#!/usr/bin/python3
"""The Python side of the network runtime's benchmark: the same work as the
runtime, done with Python's socket and ssl modules.

  tcp-connect HOST PORT COUNT          connect and close COUNT times (blocking)
  tcp-connect-async HOST PORT COUNT    the same through asyncio's event loop
  tls-connect HOST PORT COUNT CAFILE   connect, handshake (verified) and close
  tls-read HOST PORT CAFILE            read one TLS stream to its end

Prints "ELAPSED <seconds> <connections or bytes>".
"""
import asyncio
import socket
import ssl
import sys
import time


def tls_context(cafile):
    context = ssl.create_default_context(cafile=cafile)
    return context


def main():
    mode, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    start = time.perf_counter()
    count = 0
    if mode == "tcp-connect":
        for _ in range(int(sys.argv[4])):
            socket.create_connection((host, port)).close()
            count += 1
    elif mode == "tcp-connect-async":

        async def connect_all():
            for _ in range(int(sys.argv[4])):
                _, writer = await asyncio.open_connection(host, port)
                writer.close()

        asyncio.run(connect_all())
        count = int(sys.argv[4])
    elif mode == "tls-connect":
        context = tls_context(sys.argv[5])
        for _ in range(int(sys.argv[4])):
            with socket.create_connection((host, port)) as raw:
                with context.wrap_socket(raw, server_hostname="localhost"):
                    count += 1
    elif mode == "tls-read":
        context = tls_context(sys.argv[4])
        with socket.create_connection((host, port)) as raw:
            with context.wrap_socket(raw, server_hostname="localhost") as stream:
                buffer = bytearray(65536)
                while True:
                    n = stream.recv_into(buffer)
                    if not n:
                        break
                    count += n
    print("ELAPSED %.6f %d" % (time.perf_counter() - start, count), flush=True)


main()
