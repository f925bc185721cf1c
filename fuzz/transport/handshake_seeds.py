#!/usr/bin/python3
"""Seeds of the ws_handshake harness: the answers that Python's websockets and
aiohttp servers give the client's upgrade request, with and without the
deflate offer and under each window setting they know, followed by a first
message; and the answers of the handshake's own tests. The Sec-WebSocket-Accept
value becomes "$ACCEPT", which the harness fills in for its key.

  handshake_seeds.py --out fuzz/corpus/ws_handshake
"""
import argparse
import asyncio
import base64
import hashlib
import os
import re
import socket

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
OFFER = "permessage-deflate; client_max_window_bits, permessage-deflate-draft-18"
ACCEPT = re.compile(rb"(?im)^(sec-websocket-accept:[ \t]*)([A-Za-z0-9+/=]+)")


def seed(offered, read_size, answer):
    return bytes([1 if offered else 0, read_size - 1]) + ACCEPT.sub(rb"\1$ACCEPT", answer)


def request(port, offered):
    key = base64.b64encode(os.urandom(16)).decode()
    lines = [f"GET /board HTTP/1.1", f"Host: 127.0.0.1:{port}", "Upgrade: websocket", "Connection: Upgrade",
             f"Sec-WebSocket-Key: {key}", "Sec-WebSocket-Version: 13"]
    if offered:
        lines.append(f"Sec-WebSocket-Extensions: {OFFER}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def fetch(port, offered):
    """The answer's bytes, and the first message the server sends after it."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
        connection.sendall(request(port, offered))
        received = b""
        while b"\r\n\r\n" not in received:
            chunk = connection.recv(4096)
            if not chunk:
                break
            received += chunk
        connection.settimeout(0.5)
        try:
            while True:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                received += chunk
        except socket.timeout:
            pass
    return received


async def websockets_answers():
    import websockets
    from websockets.extensions.permessage_deflate import ServerPerMessageDeflateFactory

    async def hello(ws, *args):
        await ws.send(b"\x08\x01hello server" * 4)
        await asyncio.sleep(1)

    settings = [None, ServerPerMessageDeflateFactory(),
                ServerPerMessageDeflateFactory(server_no_context_takeover=True, client_no_context_takeover=True),
                ServerPerMessageDeflateFactory(server_max_window_bits=9, client_max_window_bits=10)]
    answers = []
    for extension in settings:
        extensions = [extension] if extension else []
        async with websockets.serve(hello, "127.0.0.1", 0, compression=None, extensions=extensions) as server:
            port = server.sockets[0].getsockname()[1]
            for offered in (True, False):
                answers.append((offered, await asyncio.get_running_loop().run_in_executor(None, fetch, port, offered)))
    return answers


async def aiohttp_answers():
    from aiohttp import web

    async def board(request):
        ws = web.WebSocketResponse(compress=True)
        await ws.prepare(request)
        await ws.send_bytes(b"\x08\x01hello server" * 4)
        await asyncio.sleep(1)
        return ws

    app = web.Application()
    app.router.add_get("/board", board)
    runner = web.AppRunner(app)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    answers = []
    for offered in (True, False):
        answers.append((offered, await asyncio.get_running_loop().run_in_executor(None, fetch, port, offered)))
    await runner.cleanup()
    return answers


def test_answers():
    """The extension headers of the handshake's tests, each in an accepted answer."""
    test = open(os.path.join(SOURCE, "transport/websocket/CWebSocketHandshake_test.cpp")).read()
    headers = re.findall(r'\{"((?:permessage|x-webkit)[^"]*)"', test)
    head = b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: x\r\n"
    answers = [(True, head + b"Sec-WebSocket-Extensions: " + h.encode() + b"\r\n\r\n") for h in headers]
    answers.append((False, b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"))
    return answers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    answers = asyncio.run(websockets_answers()) + asyncio.run(aiohttp_answers()) + test_answers()
    for offered, answer in answers:
        for read_size in (256, 7):
            data = seed(offered, read_size, answer)
            with open(os.path.join(args.out, hashlib.sha1(data).hexdigest()), "wb") as out:
                out.write(data)
    print(f"{len(answers)} answers")


if __name__ == "__main__":
    main()
