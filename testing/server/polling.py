"""HTTP long polling on "/board": each POST carries one serialised ClientRequest
("application/x-protobuf") and is answered with one ClientResponse. The client
proves who it is with its cookie or an access token in the query, on every POST."""
from aiohttp import web
from google.protobuf.message import DecodeError

import auth
import boarddef_pb2 as pb
from hub import Peer
from protocol import answer

PROTOBUF = "application/x-protobuf"


class PollPeer(Peer):
    def __init__(self, request, identity, offered):
        super().__init__("poll", identity, offered)
        self.connection = request.transport

    async def drop(self, abrupt):
        await super().drop(abrupt)
        if self.connection is not None:
            self.connection.abort() if abrupt else self.connection.close()

    def gone(self):
        # A long poll the client gave up (it sends a new one and closes this
        # one's connection) may still be held here: news answered on it would
        # reach nobody.
        return self.connection is None or self.connection.is_closing()


def protobuf_response(response, status=200, cookies=()):
    http = web.Response(status=status, body=response.SerializeToString(), content_type=PROTOBUF)
    for cookie in cookies:
        http.headers.add("Set-Cookie", cookie)
    return http


async def read_request(request):
    """The ClientRequest of a POST body, or None when the body is not one."""
    client_request = pb.ClientRequest()
    try:
        client_request.ParseFromString(await request.read())
    except DecodeError:
        return None
    return client_request


async def post(request):
    app = request.app
    client_request = await read_request(request)
    if client_request is None:
        return protobuf_response(
            answer(pb.ClientRequest(), pb.RESPONSE_ERROR_INVALID_REQUEST, "the body is no ClientRequest"), 400)
    peer = PollPeer(request, auth.identify(app["state"], request), auth.offered(request))
    app["hub"].add(peer)
    try:
        outcome = await app["dispatcher"].serve(peer, client_request)
    finally:
        app["hub"].remove(peer)
    if outcome.response is None or peer.dropped:
        await peer.drop(abrupt=False)
        return web.Response()  # goes nowhere: the connection is closed
    return protobuf_response(outcome.response, outcome.http_status, peer.cookies)
