"""File agents: the registration of a computer as an agent of its user, its
presence, the answers it publishes, the requests of other devices pushed to it
(as a client_message with an entry, signed with Python's hmac), and the
browsing of the user's other agents, whose folders tests describe.

Control calls (control port, JSON):

  POST   /agents/remote   {"agent_id", "access_code", "listings": {"<parent path>":
                          "<Entry text with contents>"}, "progress": n}: another
                          agent of the user that this client browses; its requests
                          (5000, 5020, 5060) are checked against the access code
  POST   /agents/push     {"user_id", "entry": "<Entry text>", "sign_with": code,
                          "created_offset_ms": n, "board_id": id, "redeliver": false}:
                          pushes a request of another device to the user's web
                          sockets; created_time is the server's clock moved by the
                          offset unless the entry has one; "redeliver" sends the last
                          push again; answers {"entry": text, "sent": n}
  GET    /agents          {"online": {agent id: bool}, "published": [{"channel_id",
                          "request_type", "agent_code", "agent_detail_code",
                          "agent_message", "contents": [names], "upload_code"}]}
  DELETE /agents          forgets the published answers

HTTP: POST "/agent/..." is an upload kept like the binder uploads (resources.py);
GET "/agent/{channel}/serve" answers the body kept by the last such upload (a
file or preview an agent sent to that channel); GET
"/agent/{id}/preview?path=...&Timestamp=...&Authorization=..." answers a small
picture when the signature fits the remote agent's access code.
"""
import base64
import hashlib
import hmac
import time
import uuid

from aiohttp import web
from google.protobuf import text_format

import boarddef_pb2 as pb
import protocol
import resources
from protocol import answer, parse_text, stamp

PREVIEW = b"\x89PNG\r\n\x1a\nagent-preview"


class AgentBook:
    def __init__(self):
        self.online = {}  # agent id -> bool
        self.published = []  # AGENT_PUBLISH_RESPONSE entries, oldest first
        self.remote = {}  # agent id -> {"access_code", "listings", "progress"}
        self.last_push = None  # (user id, ClientResponse)


BOOK = AgentBook()


def authorization(code, kind, created, parent_path):
    text = f"{kind}\n{created}\n{parent_path}".encode()
    return base64.b64encode(hmac.new(code.encode(), text, hashlib.sha1).digest()).decode()


def server_millis():
    return int(time.time() * 1000) + protocol.clock_offset_ms


def _records(state, user_id):
    return state.users[user_id].agents


def _push_records(ex, records):
    """The user's changed agent records go to the user's clients (before the answer)."""
    user_id = ex.peer.user_id
    change = pb.CacheObject()
    change.user.id = user_id
    change.user.agents.extend(records)
    ex.dispatcher.hub.apply(change)
    # The state's merge appends: keep one record per sequence, the newest.
    kept = {}
    for record in _records(ex.state, user_id):
        kept[record.sequence] = record
    del _records(ex.state, user_id)[:]
    _records(ex.state, user_id).extend(kept.values())


def _signed_in(ex):
    return ex.peer.identity is not None


async def register_agent(ex):
    if not _signed_in(ex):
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
    sent = ex.request.object.user
    if not sent.unique_id:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "unique_id is expected")
    records = _records(ex.state, ex.peer.user_id)
    record = next((r for r in records if not r.is_deleted and r.agent.unique_id == sent.unique_id), None)
    if record is None:
        record = pb.UserAgent(sequence=max((r.sequence for r in records), default=0) + 1)
        record.agent.id = "A" + uuid.uuid4().hex[:12]
    else:
        copy = pb.UserAgent()
        copy.CopyFrom(record)
        record = copy
    agent = record.agent
    agent.name, agent.unique_id, agent.type = sent.name, sent.unique_id, pb.USER_TYPE_AGENT
    agent.os_type, agent.passcode_protected = sent.os_type, sent.passcode_protected
    _push_records(ex, [record])
    return answer(ex.request)


def _own_agent(ex):
    """A copy of the signed-in user's live agent record the request names, or
    the refusal to answer instead."""
    if not _signed_in(ex):
        return None, answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
    sent = ex.request.object.user
    records = _records(ex.state, ex.peer.user_id)
    record = next((r for r in records if r.agent.id == sent.id and not r.is_deleted), None)
    if record is None:
        return None, answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such agent")
    copy = pb.UserAgent()
    copy.CopyFrom(record)
    return copy, None


async def update_agent(ex):
    sent = ex.request.object.user
    copy, refusal = _own_agent(ex)
    if refusal:
        return refusal
    if sent.HasField("name"):
        copy.agent.name = sent.name
    if sent.HasField("passcode_protected"):
        copy.agent.passcode_protected = sent.passcode_protected
    _push_records(ex, [copy])
    return answer(ex.request)


async def unregister_agent(ex):
    sent = ex.request.object.user
    copy, refusal = _own_agent(ex)
    if refusal:
        return refusal
    copy.is_deleted = True
    _push_records(ex, [copy])
    BOOK.online[sent.id] = False
    return answer(ex.request)


async def online(ex):
    BOOK.online[ex.request.object.user.id] = ex.request.type == pb.AGENT_REQUEST_ONLINE
    return answer(ex.request)


async def publish(ex):
    entry = ex.request.entry
    BOOK.published.append({
        "channel_id": entry.channel_id,
        "request_type": pb.ClientRequestType.Name(entry.request_type) if entry.request_type else "",
        "agent_code": entry.agent_code,
        "agent_detail_code": entry.agent_detail_code,
        "agent_message": entry.agent_message,
        "contents": [c.name for c in entry.contents],
        "upload_code": entry.upload_response.code if entry.HasField("upload_response") else 0,
    })
    return answer(ex.request)


def _checked(ex, kind):
    """The remote agent the request names, when its signature fits; else an answer."""
    entry = ex.request.entry
    remote = BOOK.remote.get(entry.agent_id)
    if remote is None:
        return None, answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such agent")
    code = remote["access_code"]
    if code:
        expected = authorization(code, kind, entry.created_time, entry.parent_path)
        if not hmac.compare_digest(expected, entry.authorization):
            response = answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "invalid passcode")
            response.detail_code = pb.AGENT_ERROR_INVALID_PASSCODE
            return None, response
    return remote, None


async def list_folder(ex):
    remote, refused = _checked(ex, "AGENT_REQUEST_LIST_FOLDER")
    if refused:
        return refused
    response = answer(ex.request)
    listing = remote["listings"].get(ex.request.entry.parent_path)
    if listing is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such folder")
    response.entry.CopyFrom(parse_text(pb.Entry, listing))
    return response


async def import_resource(ex):
    _, refused = _checked(ex, "AGENT_REQUEST_UPLOAD_RESOURCE")
    return refused or answer(ex.request)


async def query_progress(ex):
    remote, refused = _checked(ex, "AGENT_REQUEST_QUERY_UPLOAD_PROGRESS")
    if refused:
        return refused
    response = answer(ex.request)
    response.entry.upload_progress = remote["progress"]
    return response


# Control calls.

async def json_body(request):
    from control import json_body as parse  # control imports the handlers, which import this module

    return await parse(request)


async def set_remote(request):
    body = await json_body(request)
    try:
        for text in body.get("listings", {}).values():
            parse_text(pb.Entry, text)
    except text_format.ParseError as error:
        raise web.HTTPBadRequest(text=f"{error}\n")
    BOOK.remote[body["agent_id"]] = {"access_code": body.get("access_code", ""),
                                     "listings": body.get("listings", {}),
                                     "progress": int(body.get("progress", 0))}
    return web.json_response({})


async def push(request):
    body, hub = await json_body(request), request.app["hub"]
    if body.get("redeliver"):
        if BOOK.last_push is None:
            raise web.HTTPBadRequest(text="nothing was pushed\n")
        user_id, response = BOOK.last_push
    else:
        try:
            entry = parse_text(pb.Entry, body.get("entry", ""))
        except text_format.ParseError as error:
            raise web.HTTPBadRequest(text=f"{error}\n")
        if not entry.HasField("created_time"):
            entry.created_time = server_millis() + int(body.get("created_offset_ms", 0))
        code = body.get("sign_with", "")
        if code and not entry.HasField("authorization"):
            kind = pb.ClientRequestType.Name(entry.request_type)
            entry.authorization = authorization(code, kind, entry.created_time, entry.parent_path)
        response = pb.ClientResponse(code=pb.RESPONSE_SUBSCRIPTION_DATA, sequence=str(uuid.uuid4()))
        response.client_message.entry.CopyFrom(entry)
        if body.get("board_id"):
            response.client_message.object.board.id = body["board_id"]
        user_id = body.get("user_id")
        BOOK.last_push = (user_id, response)
    sent = hub.inject(stamp(response), user_id)
    return web.json_response({"entry": text_format.MessageToString(response.client_message.entry), "sent": sent})


async def get_book(request):
    return web.json_response({"online": BOOK.online, "published": BOOK.published})


async def clear_book(request):
    BOOK.published.clear()
    return web.json_response({})


async def preview(request):
    resources.signed_in(request)
    remote = BOOK.remote.get(request.match_info["agent"])
    if remote is None:
        raise web.HTTPNotFound()
    query = request.query
    if remote["access_code"]:
        expected = authorization(remote["access_code"], "AGENT_REQUEST_PREVIEW_FILE", query.get("Timestamp", ""),
                                 query.get("path", ""))
        if not hmac.compare_digest(expected, query.get("Authorization", "")):
            raise web.HTTPUnauthorized(text="bad agent signature\n")
    return web.Response(body=PREVIEW, content_type="image/png")


def route(app, control_app):
    app.router.add_post("/agent/{tail:.+}", resources.upload_raw)
    app.router.add_get("/agent/{channel}/serve", resources.download)
    app.router.add_get("/agent/{agent}/preview", preview)
    control_app.router.add_post("/agents/remote", set_remote)
    control_app.router.add_post("/agents/push", push)
    control_app.router.add_get("/agents", get_book)
    control_app.router.add_delete("/agents", clear_book)
