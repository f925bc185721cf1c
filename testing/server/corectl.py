"""Control calls for the whole-core scenarios.

  POST /clock  {"offset_ms": n}: every answer and push from now on carries the
               server's clock moved by n milliseconds; answers {"offset_ms": n}
"""
from aiohttp import web

import protocol
from control import json_body


def route(control_app):
    control_app.router.add_post("/clock", set_clock)


async def set_clock(request):
    body = await json_body(request)
    offset = body.get("offset_ms")
    if not isinstance(offset, int) or isinstance(offset, bool):
        raise web.HTTPBadRequest(text='"offset_ms" is a whole number\n')
    protocol.clock_offset_ms = offset
    return web.json_response({"offset_ms": offset})
