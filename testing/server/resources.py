"""The plain HTTP endpoints: uploads, downloads, the client-credential logins
that answer with a redirect, the resource token and the global configuration.

Uploads come in two shapes. A multipart body to "/board" or "/user" carries a
part "request" (a serialised ClientRequest, answered like any request) and the
files it refers to, kept under the lower-case hex MD5 of their bytes. A raw
body to any other path below "/board/" or "/user/" is kept under that path
(without the query). Downloads serve what was kept under their path, or the
fixture's files. Kept bytes live in memory only; a path is a key, never a file.

Every upload is checked before it is kept: the multipart shape is read with
Python's own e-mail parser, and a Content-Length or Content-MD5 header (of the
body or of a part) must match the bytes; a mismatch is answered with 400. What
arrived is listed by the control interface ("/uploads"). Its "/transfers" rule
changes how the next transfers are served: "discard" counts and hashes raw
bodies without keeping them (for bodies of gigabytes), "stall" never answers,
and "status" answers with that HTTP status and response code.

Armed refusals (`UploadRefusals`) make the next uploads of one kind answer a
refusal with a code and a detail code after they were kept, as the real server
refuses a file it has read (a virus, a file type it does not take): raw board
uploads (covers.py's covers too) through the control's "POST /board-uploads/refuse"
here, the user's
own uploads through userrequests.py's "POST /user-uploads/refuse".
"""
import asyncio
import functools
import base64
import email.parser
import email.policy
import hashlib
import hmac
import json
from dataclasses import dataclass, field

from aiohttp import web
from google.protobuf.message import DecodeError

import auth
import boarddef_pb2 as pb
import polling
from hub import Peer
from protocol import answer

TOKEN_LIFETIME = 3600


def route(app, control_app):
    app.router.add_post("/board", post_root)
    app.router.add_post("/user", post_root)
    app.router.add_get("/user/appuserlogin", app_user_login)
    app.router.add_get("/user/appgrouplogin", app_group_login)
    app.router.add_get("/user/resourcetoken", resource_token)
    app.router.add_get("/service/globalconfig.json", global_config)
    board_refusals = UploadRefusals(control_app, "/board-uploads/refuse")
    # Raw board uploads served elsewhere (covers.py) are refused alike.
    app["board_refusals"] = board_refusals
    for root in ("/board/", "/user/", "/group/"):
        app.router.add_get(root + "{tail:.+}", download)
    app.router.add_post("/board/{tail:.+}", functools.partial(upload_raw, refusals=board_refusals))
    for root in ("/user/", "/group/"):
        app.router.add_post(root + "{tail:.+}", upload_raw)


class UploadRefusals:
    """The refusals armed for the next uploads of one kind by the control call
    `POST <control_path> {"code", "detail_code", "times": n}`."""

    def __init__(self, control_app, control_path):
        self.armed = []
        control_app.router.add_post(control_path, self.arm)

    async def arm(self, request):
        body = await request.json()
        code, detail = int(body.get("code", pb.RESPONSE_ERROR_INVALID_REQUEST)), int(body.get("detail_code", 0))
        if code not in pb.ClientResponseCode.values() or (detail and detail not in pb.ClientResponseDetailCode.values()):
            raise web.HTTPBadRequest(text="code and detail_code are response codes\n")
        self.armed.append({"code": code, "detail_code": detail, "times": max(1, int(body.get("times", 1)))})
        return web.json_response({"armed": len(self.armed)})

    def answer(self, kept):
        """The answer to an upload that was kept: the first armed refusal, if any."""
        if not self.armed or kept.status != 200:
            return kept
        refusal = self.armed[0]
        refusal["times"] -= 1
        if refusal["times"] <= 0:
            self.armed.pop(0)
        response = pb.ClientResponse()
        response.ParseFromString(kept.body)
        response.code = refusal["code"]
        response.detail_code = refusal["detail_code"]
        return polling.protobuf_response(response)


def signed_in(request):
    """The caller's identity; raises 401 when it has none."""
    identity = auth.identify(request.app["state"], request)
    if identity is None:
        raise web.HTTPUnauthorized(text="sign in first\n")
    return identity


async def post_root(request):
    if request.content_type == "multipart/form-data":
        return await upload_multipart(request)
    if request.path == "/board" and request.content_type == polling.PROTOBUF:
        return await polling.post(request)
    raise web.HTTPUnsupportedMediaType(text="multipart/form-data or application/x-protobuf\n")


@dataclass
class TransferRule:
    """How the next transfers (uploads and downloads) are served."""

    mode: str = "keep"  # "keep", "discard" (raw uploads: count, hash, forget), "stall" (never answer),
    # "hold" (answer once the control interface releases it)
    # or "cut" (a generated download closes its connection after `after` bytes of its body)
    status: int = 0  # when set, uploads are answered with this HTTP status and response code, generated
    # downloads with this status and an error page
    times: int = 0  # how many transfers it applies to; 0 = every one
    after: int = 0
    # Only for downloads that ask for a range (resumes): a client's own resend of an
    # earlier whole request (as a network layer does after a dropped connection)
    # passes it by without using it up.
    ranged: bool = False
    # Set when the transfers this "hold" rule held may go on.
    released: asyncio.Event = field(default_factory=asyncio.Event, compare=False, repr=False)
    # How many transfers wait for that now.
    waiting: int = field(default=0, compare=False, repr=False)

    @classmethod
    def from_json(cls, body):
        unknown = set(body) - {"mode", "status", "times", "after", "ranged"}
        if unknown:
            raise ValueError("unknown transfer keys: " + ", ".join(sorted(unknown)))
        rule = cls(str(body.get("mode", "keep")), int(body.get("status", 0)), int(body.get("times", 0)),
                   int(body.get("after", 0)), bool(body.get("ranged", False)))
        if rule.mode not in ("keep", "discard", "stall", "hold", "cut"):
            raise ValueError('mode is "keep", "discard", "stall", "hold" or "cut"')
        return rule


def take_transfer_rule(state, ranged=False):
    """The rule for the next transfer; ranged tells whether it asks for a range."""
    rule = state.transfer_rule or TransferRule()
    if rule.ranged and not ranged:
        return TransferRule()
    if rule.times:
        rule.times -= 1
        if rule.times == 0:
            state.transfer_rule = None
    return rule


async def stall_if_asked(rule):
    """Holds the exchange until the client gives up ("stall") or until the
    rule is released ("hold")."""
    if rule.mode == "stall":
        await asyncio.Event().wait()
    elif rule.mode == "hold":
        rule.waiting += 1
        try:
            await rule.released.wait()
        finally:
            rule.waiting -= 1


def check_digest(headers, data_md5, length, what):
    """400 unless the Content-Length and Content-MD5 headers, where present, match."""
    announced = headers.get("Content-Length")
    if announced is not None and int(announced) != length:
        raise web.HTTPBadRequest(text=f"{what}: Content-Length {announced}, {length} bytes arrived\n")
    md5 = headers.get("Content-MD5")
    if md5 is not None and md5 != base64.b64encode(data_md5.digest()).decode():
        raise web.HTTPBadRequest(text=f"{what}: Content-MD5 does not match the bytes\n")


def parse_form(content_type, body):
    """The parts of a multipart/form-data body as (name, filename, bytes, headers), read
    with the e-mail parser; 400 for a body of any other shape."""
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    if not message.is_multipart() or message.defects:
        raise web.HTTPBadRequest(text=f"not a well-formed multipart body: {message.defects}\n")
    parts = []
    for part in message.iter_parts():
        if part.defects or part.get_content_disposition() != "form-data" or not part.get_param(
                "name", header="content-disposition"):
            raise web.HTTPBadRequest(text="every part is form-data with a name\n")
        data = part.get_payload(decode=True) or b""
        name = part.get_param("name", header="content-disposition")
        check_digest(part, hashlib.md5(data), len(data), f'part "{name}"')
        parts.append((name, part.get_filename(), data))
    return parts


def upload_answer(rule, response, http_status=200):
    if rule.status:
        known = rule.status in pb.ClientResponseCode.values()
        response.code = rule.status if known else pb.RESPONSE_ERROR_FAILED
        http_status = rule.status
    return polling.protobuf_response(response, http_status)


async def upload_multipart(request):
    identity = signed_in(request)
    rule = take_transfer_rule(request.app["state"])
    await stall_if_asked(rule)
    body = await request.read()
    check_digest(request.headers, hashlib.md5(body), len(body), "body")
    parts = parse_form(request.headers["Content-Type"], body)
    if not parts or parts[0][0] != "request":
        raise web.HTTPBadRequest(text='the first part is "request"\n')
    client_request = pb.ClientRequest()
    try:
        client_request.ParseFromString(parts[0][2])
    except DecodeError:
        raise web.HTTPBadRequest(text='the part "request" is no ClientRequest\n')
    state, kept = request.app["state"], []
    for name, filename, data in parts[1:]:
        md5 = hashlib.md5(data).hexdigest()
        state.files[md5] = data
        kept.append({"name": name, "filename": filename, "length": len(data), "md5": md5})
    state.uploads.append({"path": request.path, "query": request.query_string, "parts": kept,
                          "sequence": client_request.sequence})
    peer = Peer("http", identity)
    outcome = await request.app["dispatcher"].serve(peer, client_request)
    if outcome.response is None:
        raise web.HTTPServiceUnavailable()
    return upload_answer(rule, outcome.response, outcome.http_status)


async def upload_raw(request, refusals=None):
    """Keeps the body under its path; an armed refusal then answers it."""
    signed_in(request)
    rule = take_transfer_rule(request.app["state"])
    await stall_if_asked(rule)
    digest, length, kept = hashlib.md5(), 0, []
    async for chunk in request.content.iter_chunked(1 << 20):
        digest.update(chunk)
        length += len(chunk)
        if rule.mode != "discard":
            kept.append(chunk)
    check_digest(request.headers, digest, length, "body")
    state = request.app["state"]
    if rule.mode != "discard":
        state.files[request.path] = b"".join(kept)
    state.uploads.append({"path": request.path, "query": request.query_string, "length": length,
                          "md5": digest.hexdigest(), "content_type": request.headers.get("Content-Type", "")})
    response = answer(pb.ClientRequest())
    response.message = digest.hexdigest()
    kept = upload_answer(rule, response)
    return refusals.answer(kept) if refusals else kept


async def download(request):
    signed_in(request)
    await stall_if_asked(take_transfer_rule(request.app["state"]))
    data = request.app["state"].files.get(request.path)
    if data is None:
        raise web.HTTPNotFound()
    return web.Response(body=data, content_type="application/octet-stream")


def _signature(secret, message):
    digest = hmac.new(secret.encode(), message.encode(), hashlib.sha256).digest()
    return base64.urlsafe_b64encode(digest).decode().rstrip("=")


def _check_client(state, query, subject):
    """Raises 401 unless the query is signed with the client's secret."""
    secret = state.clients.get(query.get("client_id", ""))
    message = query.get("client_id", "") + subject + query.get("timestamp", "")
    if not secret or not hmac.compare_digest(_signature(secret, message), query.get("signature", "")):
        raise web.HTTPUnauthorized(text="bad client signature\n")


def _token_redirect(request, user_id):
    token = request.app["state"].issue_token(user_id)
    location = f"{request.scheme}://{request.host}/user/token#access_token={token}" \
               f"&token_type=bearer&expires_in={TOKEN_LIFETIME}"
    raise web.HTTPFound(location)


async def app_user_login(request):
    state, query = request.app["state"], request.query
    _check_client(state, query, query.get("email", ""))
    user = state.check_password(query.get("email", ""), query.get("pass", ""))
    if user is None:
        raise web.HTTPUnauthorized(text="wrong e-mail or password\n")
    _token_redirect(request, user.id)


async def app_group_login(request):
    """A client's own user, known by its unique id; the first login creates it."""
    state, query = request.app["state"], request.query
    unique_id = query.get("unique_id", "")
    _check_client(state, query, unique_id)
    if not unique_id:
        raise web.HTTPBadRequest(text="unique_id is expected\n")
    user = next((u for u in state.users.values() if u.unique_id == unique_id), None)
    if user is None:
        user = state.add_user(unique_id=unique_id, first_name=query.get("first_name", ""),
                              last_name=query.get("last_name", ""))
    _token_redirect(request, user.id)


async def resource_token(request):
    identity = signed_in(request)
    token = request.app["state"].issue_token(identity.user_id)
    return web.json_response({"data": token, "expires_in": TOKEN_LIFETIME})


async def global_config(request):
    """The fixture's file of this path when it has one (its "services" list),
    else an empty configuration."""
    kept = request.app["state"].files.get(request.path)
    body = kept if kept is not None else json.dumps({"plans": [], "packs": []}).encode()
    return web.Response(body=body, content_type="application/json")
