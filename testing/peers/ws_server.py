#!/usr/bin/python3
"""A web socket server for the client's peer tests, on Python websockets or aiohttp.

usage: ws_server.py --impl websockets|aiohttp [--deflate] [--server-window N]
                    [--client-window N] [--server-no-takeover]
                    [--client-no-takeover] [--tls CERT KEY] [--silent-pings]
                    [--host ADDRESS] [--level N]

Prints "PORT <n>" when it listens (on 127.0.0.1 unless --host says otherwise), then for each connection
"OPEN <extensions>" and at its end "CLOSE <code>"; every ping it receives as
"PING <payload>".

Messages are echoed. Text messages starting with "!" are commands:
  !headers            answer the request headers, one "Name: value" a line
  !fragment N\n<text> send <text> back in N fragments, a ping "between" after
                      the first one
  !close CODE REASON  close with that code
  !ping DATA          send a ping; answer "pong:DATA" when its pong arrives
  !stall              stop reading and answering anything (pings included)
  !stream N SIZE      send N binary messages of SIZE bytes as fast as possible
  !burst N SIZE       wait for "go", then as !stream (for timing)

With aiohttp, window sizes and no-context-takeover of the server's side are
what the client would have asked for; aiohttp itself never asks the client to
shrink its window, so --client-window and --client-no-takeover are for
websockets only.
"""
import argparse
import asyncio
import os
import ssl
import sys
import zlib


def payload(size, seed=0):
    """Bytes that compress like real data, the same for a size and seed."""
    words = [b"board ", b"page ", b"todo ", b'"sequence":', b"member", b" 42 ", b"flow\n"]
    out = bytearray()
    state = seed + 1
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out += words[(state >> 16) % 7]
        out.append(ord("a") + (state >> 8) % 26)
    return bytes(out[:size])


def say(*parts):
    print(*parts, flush=True)


class Connection:
    """What the commands need of one connection, whatever the library."""

    async def send(self, data): ...
    async def send_fragments(self, text, count): ...
    async def ping(self, data): ...
    async def close(self, code, reason): ...
    def stall(self): ...
    headers = {}


async def serve_commands(conn, receive):
    """Runs the echo and the commands; receive() gives the next message or None."""
    while True:
        message = await receive()
        if message is None:
            return
        if isinstance(message, str) and message.startswith("!"):
            command, _, rest = message[1:].partition(" ")
            if command == "headers":
                await conn.send("".join(f"{k}: {v}\n" for k, v in conn.headers.items()))
            elif command.startswith("fragment"):
                count, _, text = message[len("!fragment "):].partition("\n")
                await conn.send_fragments(text, int(count))
            elif command == "close":
                code, _, reason = rest.partition(" ")
                await conn.close(int(code), reason)
                return
            elif command == "ping":
                await conn.ping(rest.encode())
            elif command == "stall":
                conn.stall()
                await asyncio.sleep(3600)
            elif command in ("stream", "burst"):
                count, size = (int(x) for x in rest.split())
                if command == "burst" and await receive() != "go":
                    return
                data = payload(size)
                for _ in range(count):
                    await conn.send(data)
            continue
        await conn.send(message)


# --- Python websockets -------------------------------------------------------

async def run_websockets(args, ssl_ctx):
    import websockets
    from websockets.extensions.permessage_deflate import ServerPerMessageDeflateFactory

    extensions = None
    if args.deflate:
        extensions = [ServerPerMessageDeflateFactory(
            server_no_context_takeover=args.server_no_takeover,
            client_no_context_takeover=args.client_no_takeover,
            server_max_window_bits=args.server_window,
            client_max_window_bits=args.client_window,
            compress_settings={"memLevel": 8, "level": args.level})]

    class WsConn(Connection):
        def __init__(self, ws):
            self.ws = ws
            self.headers = dict(ws.request_headers.raw_items())

        async def send(self, data):
            await self.ws.send(data)

        async def send_fragments(self, text, count):
            step = max(1, (len(text) + count - 1) // count)
            pieces = [text[i:i + step] for i in range(0, len(text), step)] or [""]

            async def fragments():
                for i, piece in enumerate(pieces):
                    yield piece
                    if i == 0:
                        await self.ws.ping(b"between")
            await self.ws.send(fragments())

        async def ping(self, data):
            waiter = await self.ws.ping(data)
            await waiter
            await self.ws.send("pong:" + data.decode())

        async def close(self, code, reason):
            await self.ws.close(code, reason)

        def stall(self):
            self.ws.transport.pause_reading()

    async def handler(ws, path=None):
        say("OPEN", ws.response_headers.get("Sec-WebSocket-Extensions", ""))
        conn = WsConn(ws)

        async def receive():
            try:
                return await ws.recv()
            except websockets.ConnectionClosed:
                return None
        try:
            await serve_commands(conn, receive)
        except websockets.ConnectionClosed:
            pass
        await ws.wait_closed()
        say("CLOSE", ws.close_code)

    # Report pings as they arrive.
    from websockets.legacy.protocol import WebSocketCommonProtocol
    original_read_frame = WebSocketCommonProtocol.read_frame

    async def read_frame(self, max_size):
        frame = await original_read_frame(self, max_size)
        if frame.opcode.name == "PING":
            say("PING", frame.data.decode(errors="replace"))
        return frame
    WebSocketCommonProtocol.read_frame = read_frame

    server = await websockets.serve(handler, args.host, 0, extensions=extensions, compression=None,
                                    max_size=None, ping_interval=None, ssl=ssl_ctx)
    say("PORT", server.sockets[0].getsockname()[1])
    await asyncio.Future()


# --- aiohttp -------------------------------------------------------------------

async def run_aiohttp(args, ssl_ctx):
    from aiohttp import web, WSMsgType

    @web.middleware
    async def ask_for_server_window(request, handler):
        # aiohttp shapes its own compression only as the client asks: ask for it.
        offer = request.headers.get("Sec-WebSocket-Extensions", "")
        if offer and (args.server_window or args.server_no_takeover):
            extra = ""
            if args.server_window:
                extra += f"; server_max_window_bits={args.server_window}"
            if args.server_no_takeover:
                extra += "; server_no_context_takeover"
            # Into the first offer, which aiohttp takes.
            first, comma, rest = offer.partition(",")
            headers = request.headers.copy()
            headers["Sec-WebSocket-Extensions"] = first + extra + comma + rest
            request = request.clone(headers=headers)
        return await handler(request)

    class AioConn(Connection):
        def __init__(self, ws, request):
            self.ws = ws
            self.headers = dict(request.headers)
            self.pending_pings = []

        async def send(self, data):
            if isinstance(data, str):
                await self.ws.send_str(data)
            else:
                await self.ws.send_bytes(data)

        async def send_fragments(self, text, count):
            # aiohttp sends no fragments of its own: write the frames with its
            # writer's compressor, so its context stays as it would be.
            writer = self.ws._writer
            data = text.encode()
            rsv = 0
            if writer.compress:
                if not writer._compressobj:
                    writer._compressobj = zlib.compressobj(level=zlib.Z_BEST_SPEED, wbits=-writer.compress)
                data = writer._compressobj.compress(data) + writer._compressobj.flush(
                    zlib.Z_FULL_FLUSH if writer.notakeover else zlib.Z_SYNC_FLUSH)
                data = data[:-4] if data.endswith(b"\x00\x00\xff\xff") else data
                rsv = 0x40
            step = max(1, (len(data) + count - 1) // count)
            pieces = [data[i:i + step] for i in range(0, len(data), step)] or [b""]
            for i, piece in enumerate(pieces):
                fin = 0x80 if i == len(pieces) - 1 else 0
                opcode = 1 if i == 0 else 0
                first = fin | (rsv if i == 0 else 0) | opcode
                n = len(piece)
                if n < 126:
                    header = bytes([first, n])
                elif n < 65536:
                    header = bytes([first, 126]) + n.to_bytes(2, "big")
                else:
                    header = bytes([first, 127]) + n.to_bytes(8, "big")
                writer.transport.write(header + piece)
                if i == 0:
                    await self.ws.ping(b"between")

        async def ping(self, data):
            self.pending_pings.append(data)
            await self.ws.ping(data)

        async def close(self, code, reason):
            await self.ws.close(code=code, message=reason.encode())

        def stall(self):
            self.ws._req.transport.pause_reading()

    async def handler(request):
        ws = web.WebSocketResponse(compress=args.deflate, autoping=False, max_msg_size=0)
        await ws.prepare(request)
        say("OPEN", ws.headers.get("Sec-WebSocket-Extensions", ""))
        conn = AioConn(ws, request)
        stalled = []

        async def receive():
            while True:
                msg = await ws.receive()
                if msg.type == WSMsgType.PING:
                    say("PING", msg.data.decode(errors="replace"))
                    if not args.silent_pings:
                        await ws.pong(msg.data)
                elif msg.type == WSMsgType.PONG:
                    if conn.pending_pings and msg.data == conn.pending_pings[0]:
                        data = conn.pending_pings.pop(0)
                        await ws.send_str("pong:" + data.decode())
                elif msg.type in (WSMsgType.TEXT, WSMsgType.BINARY):
                    return msg.data
                else:
                    return None
        await serve_commands(conn, receive)
        if not ws.closed:
            await ws.close()
        say("CLOSE", ws.close_code)
        return ws

    app = web.Application(middlewares=[ask_for_server_window])
    app.router.add_get("/{tail:.*}", handler)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, args.host, 0, ssl_context=ssl_ctx)
    await site.start()
    say("PORT", site._server.sockets[0].getsockname()[1])
    await asyncio.Future()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--impl", choices=["websockets", "aiohttp"], required=True)
    parser.add_argument("--deflate", action="store_true")
    parser.add_argument("--server-window", type=int)
    parser.add_argument("--client-window", type=int)
    parser.add_argument("--server-no-takeover", action="store_true")
    parser.add_argument("--client-no-takeover", action="store_true")
    parser.add_argument("--silent-pings", action="store_true", help="aiohttp: never answer pings")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--level", type=int, default=-1, help="websockets: compression level")
    args = parser.parse_args()
    ssl_ctx = None
    if args.tls:
        ssl_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ssl_ctx.load_cert_chain(*args.tls)
    run = run_websockets if args.impl == "websockets" else run_aiohttp
    try:
        asyncio.run(run(args, ssl_ctx))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
