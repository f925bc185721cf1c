"""The server's web socket on "/board": permessage-deflate when the client offers
it, one serialised ClientRequest per binary frame in, one ClientResponse per
binary frame out. The connect answer goes out unasked as soon as it opens."""
import asyncio
import logging

from aiohttp import WSMsgType, web
from google.protobuf.message import DecodeError

import auth
import boarddef_pb2 as pb
from hub import Peer

# Frames above this are refused with a close, as a real server guards its readers.
MAX_MESSAGE = 16 * 1024 * 1024

log = logging.getLogger("websocket")


class WsPeer(Peer):
    def __init__(self, ws, transport, identity, offered):
        super().__init__("ws", identity, offered)
        self.ws = ws
        self.connection = transport
        self.outgoing = asyncio.Queue()  # answers and pushes leave in this order
        self.closing = asyncio.Event()  # the reader stops and the socket closes with 1001

    def describe(self):
        # Whether permessage-deflate is in force, for clients that offer it.
        return {**super().describe(), "deflate": bool(self.ws.compress)}

    def deliver(self, response):
        self.outgoing.put_nowait(response)

    async def drop(self, abrupt):
        await super().drop(abrupt)
        if abrupt:
            self.connection.abort()  # no close frame: as if the network went away
        else:
            self.closing.set()

    async def write(self):
        while True:
            response = await self.outgoing.get()
            await self.ws.send_bytes(response.SerializeToString())


def route(app):
    app.router.add_get("/board", open_socket)


async def open_socket(request):
    app = request.app
    state, hub, dispatcher = app["state"], app["hub"], app["dispatcher"]
    ws = web.WebSocketResponse(compress=True, max_msg_size=MAX_MESSAGE)
    if not ws.can_prepare(request).ok:
        raise web.HTTPBadRequest(text="a web-socket upgrade is expected here\n")
    await ws.prepare(request)
    peer = WsPeer(ws, request.transport, auth.identify(state, request), auth.offered(request))
    peer.session_id = state.new_session(peer.user_id)
    hub.add(peer)
    log.info("web socket open, user %s, extensions %r", peer.user_id, ws.headers.get("Sec-WebSocket-Extensions"))
    writer = asyncio.create_task(peer.write())
    serving = set()

    async def serve(client_request, record=True):
        outcome = await dispatcher.serve(peer, client_request, record)
        if outcome.response is None:
            await peer.drop(abrupt=False)
        else:
            peer.deliver(outcome.response)

    async def read():
        async for message in ws:
            if message.type != WSMsgType.BINARY:
                continue  # text frames carry nothing in this protocol
            client_request = pb.ClientRequest()
            try:
                client_request.ParseFromString(message.data)
            except DecodeError:
                log.warning("a frame that is no ClientRequest, %d bytes", len(message.data))
                continue
            # Each request is served on its own, so a delayed answer holds up no other.
            task = asyncio.create_task(serve(client_request))
            serving.add(task)
            task.add_done_callback(serving.discard)

    await serve(pb.ClientRequest(type=pb.CLIENT_REQUEST_CONNECT, sequence=peer.session_id), record=False)
    reader, closing = asyncio.create_task(read()), asyncio.create_task(peer.closing.wait())
    try:
        await asyncio.wait({reader, closing}, return_when=asyncio.FIRST_COMPLETED)
    finally:
        hub.remove(peer)
        for task in [reader, closing, writer, *serving]:
            task.cancel()
    if peer.closing.is_set():
        await ws.close(code=1001, message=b"server going away")
    log.info("web socket closed, code %s", ws.close_code)
    return ws
