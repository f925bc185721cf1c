"""The server going down and coming back without losing what it holds (its
tokens, boards and recorded requests live only in this process):

  POST   /down  {"abrupt": false}: closes every web socket and long poll (as
                /drop does) and from then on closes every new connection to the
                served port unanswered; answers {"dropped": n}
  DELETE /down  serves again; answers {}

The control port keeps answering."""
from aiohttp import web

from control import json_body


def route(app, control_app):
    app.middlewares.append(refuse_while_down)
    control_app.router.add_post("/down", go_down)
    control_app.router.add_delete("/down", come_back)


@web.middleware
async def refuse_while_down(request, handler):
    if request.app["hub"].down:
        # As a server that is not there: the connection ends without an answer.
        request.transport.abort()
        raise web.HTTPServiceUnavailable()
    return await handler(request)


async def go_down(request):
    body = await json_body(request)
    hub = request.app["hub"]
    hub.down = True
    return web.json_response({"dropped": await hub.drop("all", bool(body.get("abrupt", False)))})


async def come_back(request):
    request.app["hub"].down = False
    return web.json_response({})
