#!/usr/bin/python3
"""A misbehaving web socket server, for the client's failure cases.

usage: ws_raw_server.py

Prints "PORT <n>" when it listens on 127.0.0.1. The request path picks what
the server does after reading the upgrade request:
  /wrong-accept    answers 101 with an Accept for another key
  /refuse          answers 403 and keeps the connection open
  /forged          answers 403 with a line break inside its status line
  /silent          never answers
  /rsv1            accepts without extensions, then sends a compressed frame
  /huge            accepts, then sends a frame header declaring 2^40 bytes
  /garbage         accepts permessage-deflate, then sends a corrupt compressed frame
  /early           accepts and sends a text frame "first" in the same write
  /linger          accepts, sends a close frame 4002 and never ends TCP
  /linger-later    as /linger, the close frame 1.5 seconds after accepting
  /trickle         accepts, then sends large and small messages (the first
                   masked) with a ping among them, cut into writes of odd sizes
  /status-NNN      answers with status NNN but otherwise as an acceptance (the
                   right Accept) and sends a text frame "first" in the same write
The server reports each upgrade request it read as "REQUEST <path> <n>", the
connection being the nth it accepted, each
frame the client sends as "FRAME <opcode> <length> <masked>", a close frame as
"CLOSE <code>", and the end of TCP as "EOF".
"""
import asyncio
import base64
import hashlib
import re

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def say(*parts):
    print(*parts, flush=True)


def accept_for(key):
    return base64.b64encode(hashlib.sha1(key + GUID).digest()).decode()


def answer(key, extensions="", status="101 Switching Protocols"):
    lines = ["HTTP/1.1 " + status, "Upgrade: websocket", "Connection: Upgrade",
             "Sec-WebSocket-Accept: " + accept_for(key)]
    if extensions:
        lines.append("Sec-WebSocket-Extensions: " + extensions)
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


async def read_frames(reader):
    while True:
        head = await reader.readexactly(2)
        opcode, masked, length = head[0] & 0x0F, bool(head[1] & 0x80), head[1] & 0x7F
        if length == 126:
            length = int.from_bytes(await reader.readexactly(2), "big")
        elif length == 127:
            length = int.from_bytes(await reader.readexactly(8), "big")
        key = await reader.readexactly(4) if masked else b"\0\0\0\0"
        data = bytes(b ^ key[i % 4] for i, b in enumerate(await reader.readexactly(length)))
        if opcode == 8:
            say("CLOSE", int.from_bytes(data[:2], "big") if len(data) >= 2 else 1005)
        else:
            say("FRAME", opcode, length, int(masked))


def frame(byte0, payload, key=None):
    length = len(payload)
    if length < 126:
        head = bytes([byte0, length])
    elif length <= 0xFFFF:
        head = bytes([byte0, 126]) + length.to_bytes(2, "big")
    else:
        head = bytes([byte0, 127]) + length.to_bytes(8, "big")
    if key is None:
        return head + payload
    masked = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
    return bytes([head[0], head[1] | 0x80]) + head[2:] + key + masked


def pattern(size, seed):
    return bytes((i * 7 + seed) % 251 for i in range(size))


async def trickle(writer, data):
    sizes = [1, 3, 7, 4093, 9000, 2]
    at = 0
    for n in range(len(data)):
        if at >= len(data):
            break
        piece = data[at:at + sizes[n % len(sizes)]]
        at += len(piece)
        writer.write(piece)
        await writer.drain()
        await asyncio.sleep(0.002)


connections = 0


async def handle(reader, writer):
    global connections
    connections += 1
    number = connections
    request = (await reader.readuntil(b"\r\n\r\n")).decode()
    path = request.split(" ")[1]
    key = re.search(r"(?im)^sec-websocket-key:\s*(\S+)", request).group(1).encode()
    say("REQUEST", path, number)
    if path == "/wrong-accept":
        writer.write(answer(b"dGhlIHNhbXBsZSBub25jZQ=="))
    elif path == "/refuse":
        writer.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
    elif path == "/forged":
        writer.write(b"HTTP/1.1 403 x\nFORGED log line\r\nContent-Length: 0\r\n\r\n")
    elif path == "/silent":
        pass
    elif path == "/rsv1":
        writer.write(answer(key) + bytes([0xC1, 0x03]) + b"abc")
    elif path == "/huge":
        writer.write(answer(key) + bytes([0x82, 0x7F]) + (1 << 40).to_bytes(8, "big"))
    elif path == "/garbage":
        writer.write(answer(key, "permessage-deflate") + bytes([0xC2, 0x04]) + b"\xff\xff\xff\xff")
    elif path == "/early":
        writer.write(answer(key) + bytes([0x81, 0x05]) + b"first")
    elif path == "/trickle":
        writer.write(answer(key))
        await trickle(writer, frame(0x82, pattern(40000, 1), b"\x11\x22\x33\x44") + frame(0x89, b"p1") +
                      frame(0x81, b"small") + frame(0x81, b"t" * 70000) + frame(0x82, pattern(20000, 2)) +
                      frame(0x82, b"end"))
    elif path.startswith("/status-"):
        writer.write(answer(key, status=path[len("/status-"):] + " x") + bytes([0x81, 0x05]) + b"first")
    elif path == "/linger":
        writer.write(answer(key) + bytes([0x88, 0x02]) + (4002).to_bytes(2, "big"))
    elif path == "/linger-later":
        writer.write(answer(key))
        await writer.drain()
        await asyncio.sleep(1.5)
        writer.write(bytes([0x88, 0x02]) + (4002).to_bytes(2, "big"))
    try:
        await read_frames(reader)
    except (asyncio.IncompleteReadError, ConnectionError):
        say("EOF")
    writer.close()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    say("PORT", server.sockets[0].getsockname()[1])
    await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
