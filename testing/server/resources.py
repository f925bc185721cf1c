"""The plain HTTP endpoints: uploads, downloads, the client-credential logins
that answer with a redirect, the resource token and the global configuration.

Uploads come in two shapes. A multipart body to "/board" or "/user" carries a
part "request" (a serialised ClientRequest, answered like any request) and the
files it refers to, kept under the lower-case hex MD5 of their bytes. A raw
body to any other path below "/board/" or "/user/" is kept under that path
(without the query). Downloads serve what was kept under their path, or the
fixture's files. Kept bytes live in memory only; a path is a key, never a file.
"""
import base64
import hashlib
import hmac
import json

from aiohttp import web
from google.protobuf.message import DecodeError

import auth
import boarddef_pb2 as pb
import polling
from hub import Peer
from protocol import answer

TOKEN_LIFETIME = 3600


def route(app):
    app.router.add_post("/board", post_root)
    app.router.add_post("/user", post_root)
    app.router.add_get("/user/appuserlogin", app_user_login)
    app.router.add_get("/user/appgrouplogin", app_group_login)
    app.router.add_get("/user/resourcetoken", resource_token)
    app.router.add_get("/service/globalconfig.json", global_config)
    for root in ("/board/", "/user/", "/group/"):
        app.router.add_get(root + "{tail:.+}", download)
        app.router.add_post(root + "{tail:.+}", upload_raw)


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


async def upload_multipart(request):
    identity = signed_in(request)
    client_request, files = None, request.app["state"].files
    reader = await request.multipart()
    async for part in reader:
        data = await part.read()
        if part.name == "request":
            client_request = pb.ClientRequest()
            try:
                client_request.ParseFromString(data)
            except DecodeError:
                raise web.HTTPBadRequest(text='the part "request" is no ClientRequest\n')
        else:
            files[hashlib.md5(data).hexdigest()] = data
    if client_request is None:
        raise web.HTTPBadRequest(text='a part "request" is expected\n')
    peer = Peer("http", identity)
    outcome = await request.app["dispatcher"].serve(peer, client_request)
    if outcome.response is None:
        raise web.HTTPServiceUnavailable()
    return polling.protobuf_response(outcome.response, outcome.http_status)


async def upload_raw(request):
    signed_in(request)
    data = await request.read()
    request.app["state"].files[request.path] = data
    response = answer(pb.ClientRequest())
    response.message = hashlib.md5(data).hexdigest()
    return polling.protobuf_response(response)


async def download(request):
    signed_in(request)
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
    return web.Response(text=json.dumps({"plans": [], "packs": []}), content_type="application/json")
