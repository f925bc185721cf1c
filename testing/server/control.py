"""The control interface for tests: JSON over HTTP on its own port.

  GET    /requests[?type=NAME]  what arrived, oldest first: {"requests": [{"transport",
                                "type", "sequence", "user_id", "text", "json"}]}
  DELETE /requests              forgets them
  POST   /push                  {"object": "<CacheObject text>"}: a change of a board or a
                                user, applied and pushed to whoever follows it; answers
                                {"revision": n}. Or {"response": "<ClientResponse text>",
                                "user_id": optional}: sent as it is; answers {"sent": n}
  POST   /drop                  {"transport": "all"|"ws"|"poll", "abrupt": false}: closes
                                those connections (abrupt: without a close frame);
                                answers {"dropped": n}
  POST   /rules                 {"type": NAME, "delay_ms", "code", "message", "detail_code",
                                "http_status", "drop", "times"}: how to answer that type
  DELETE /rules                 back to normal answers
  GET    /connections           {"connections": [{"transport", "user_id", "session_id",
                                "subscriptions"}]}
  GET    /uploads               what the uploads carried, oldest first: {"uploads": [{"path",
                                "query", and "length", "md5", "content_type" of a raw body or
                                "parts": [{"name", "filename", "length", "md5"}] of a form}]}
  DELETE /uploads               forgets them
  GET    /uploads/kept?key=     the bytes an upload left: of a form's part by its "md5", of a raw
                                body by its "path"; 404 for one not kept
  POST   /transfers             {"mode": "keep"|"discard"|"stall"|"hold"|"cut", "status", "times",
                                "after", "ranged"}:
                                how the next uploads and downloads are served (see resources.py,
                                downloads.py)
  GET    /transfers             {"held": n}: how many transfers "hold" rules hold now
  POST   /transfers/release     the transfers "hold" rules hold go on
  DELETE /transfers             normal transfers again, the held ones released

Secret fields of recorded requests read "***".
"""
import json

from aiohttp import web
from google.protobuf import text_format

import boarddef_pb2 as pb
from dispatch import Rule
from resources import TransferRule
from protocol import parse_text, stamp, type_value


def make_app(hub, dispatcher):
    app = web.Application()
    app["hub"], app["dispatcher"] = hub, dispatcher
    app.router.add_get("/requests", get_requests)
    app.router.add_delete("/requests", clear_requests)
    app.router.add_post("/push", push)
    app.router.add_post("/drop", drop)
    app.router.add_post("/rules", add_rule)
    app.router.add_delete("/rules", clear_rules)
    app.router.add_get("/connections", connections)
    app.router.add_get("/uploads", get_uploads)
    app.router.add_get("/uploads/kept", get_kept_upload)
    app.router.add_delete("/uploads", clear_uploads)
    app.router.add_post("/transfers", set_transfers)
    app.router.add_get("/transfers", held_transfers)
    app.router.add_post("/transfers/release", release_transfers)
    app.router.add_delete("/transfers", clear_transfers)
    return app


async def json_body(request):
    """The request's JSON object; 400 when it is not one."""
    try:
        body = json.loads(await request.text())
    except json.JSONDecodeError as error:
        raise web.HTTPBadRequest(text=f"not JSON: {error}\n")
    if not isinstance(body, dict):
        raise web.HTTPBadRequest(text="a JSON object is expected\n")
    return body


async def get_requests(request):
    wanted = request.query.get("type")
    arrived = request.app["dispatcher"].arrived
    return web.json_response({"requests": [r for r in arrived if not wanted or r["type"] == wanted]})


async def clear_requests(request):
    request.app["dispatcher"].arrived.clear()
    return web.json_response({})


async def push(request):
    body, hub = await json_body(request), request.app["hub"]
    try:
        if "object" in body:
            pushed = hub.apply(parse_text(pb.CacheObject, body["object"]), stamp_records=False)
            return web.json_response({"revision": hub.state.revision, "pushed": text_format.MessageToString(pushed)})
        if "response" in body:
            response = stamp(parse_text(pb.ClientResponse, body["response"]))
            return web.json_response({"sent": hub.inject(response, body.get("user_id"))})
    except (text_format.ParseError, ValueError) as error:
        raise web.HTTPBadRequest(text=f"{error}\n")
    raise web.HTTPBadRequest(text='"object" or "response" is expected\n')


async def drop(request):
    body = await json_body(request)
    transport = body.get("transport", "all")
    if transport not in ("all", "ws", "poll"):
        raise web.HTTPBadRequest(text='"transport" is "all", "ws" or "poll"\n')
    dropped = await request.app["hub"].drop(transport, bool(body.get("abrupt", False)))
    return web.json_response({"dropped": dropped})


async def add_rule(request):
    body = await json_body(request)
    try:
        request_type = type_value(body.get("type", ""))
        rule = Rule.from_json(body)
    except (TypeError, ValueError) as error:
        raise web.HTTPBadRequest(text=f"{error}\n")
    request.app["dispatcher"].rules[request_type] = rule
    return web.json_response({})


async def clear_rules(request):
    request.app["dispatcher"].rules.clear()
    return web.json_response({})


async def connections(request):
    return web.json_response({"connections": request.app["hub"].describe()})


async def get_uploads(request):
    return web.json_response({"uploads": request.app["hub"].state.uploads})


async def get_kept_upload(request):
    kept = request.app["hub"].state.files.get(request.query.get("key", ""))
    if kept is None:
        raise web.HTTPNotFound()
    return web.Response(body=kept, content_type="application/octet-stream")


async def clear_uploads(request):
    request.app["hub"].state.uploads.clear()
    return web.json_response({})


async def set_transfers(request):
    state = request.app["hub"].state
    try:
        state.transfer_rule = TransferRule.from_json(await json_body(request))
    except (TypeError, ValueError) as error:
        raise web.HTTPBadRequest(text=f"{error}\n")
    if state.transfer_rule.mode == "hold":
        state.held_transfer_rules.append(state.transfer_rule)
    return web.json_response({})


async def held_transfers(request):
    rules = request.app["hub"].state.held_transfer_rules
    return web.json_response({"held": sum(rule.waiting for rule in rules)})


def _release_held_transfers(state):
    for rule in state.held_transfer_rules:
        rule.released.set()
    state.held_transfer_rules.clear()


async def release_transfers(request):
    _release_held_transfers(request.app["hub"].state)
    return web.json_response({})


async def clear_transfers(request):
    state = request.app["hub"].state
    state.transfer_rule = None
    _release_held_transfers(state)
    return web.json_response({})
