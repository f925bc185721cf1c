"""The server's web socket on "/board": permessage-deflate when the client offers
it, one serialised ClientRequest per binary frame in, one ClientResponse per
binary frame out. The connect answer goes out unasked as soon as it opens.

The extension is known by the name RFC 7692 gives it unless the server was
started with --deflate-name permessage-deflate-draft-18: it then takes an
offer under that name only, and answers under it."""
import asyncio
import logging

from aiohttp import WSMsgType, web
from google.protobuf.message import DecodeError
from multidict import CIMultiDict

import auth
import boarddef_pb2 as pb
from hub import Peer

# Frames above this are refused with a close, as a real server guards its readers.
MAX_MESSAGE = 16 * 1024 * 1024

log = logging.getLogger("websocket")

RFC_NAME = "permessage-deflate"
DRAFT_NAME = "permessage-deflate-draft-18"
EXTENSIONS = "Sec-WebSocket-Extensions"


class DraftNamedSocket(web.WebSocketResponse):
    """Per-message deflate known only by the draft's name: an offer under the
    RFC's name is passed over, one under the draft's is answered under it."""

    def _handshake(self, request):
        offers = [item.strip() for item in request.headers.get(EXTENSIONS, "").split(",")]
        drafts = [item for item in offers if item.split(";")[0].strip() == DRAFT_NAME]
        headers = CIMultiDict(request.headers)
        headers.popall(EXTENSIONS, None)
        if drafts:
            # aiohttp negotiates by the RFC's name: it sees the draft's offer under it.
            headers[EXTENSIONS] = RFC_NAME + drafts[0][len(DRAFT_NAME):]
        answer, protocol, compress, notakeover = super()._handshake(request.clone(headers=headers))
        if compress:
            answer[EXTENSIONS] = DRAFT_NAME + answer[EXTENSIONS][len(RFC_NAME):]
        return answer, protocol, compress, notakeover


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


def route(app, deflate_name=RFC_NAME):
    app["socket_class"] = DraftNamedSocket if deflate_name == DRAFT_NAME else web.WebSocketResponse
    app.router.add_get("/board", open_socket)


async def open_socket(request):
    app = request.app
    state, hub, dispatcher = app["state"], app["hub"], app["dispatcher"]
    ws = app["socket_class"](compress=True, max_msg_size=MAX_MESSAGE)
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
