"""What the server gave out that must stay secret on the client's disk.

  GET /credentials: {"tokens": [...], "sessions": [...]}, every token the
                    server knows (the fixture's and those logins issued) and
                    every session id a connect or verify-token answer gave out
"""
from aiohttp import web


def route(control_app):
    control_app.router.add_get("/credentials", credentials)


async def credentials(request):
    state = request.app["hub"].state
    return web.json_response({"tokens": sorted(state.tokens), "sessions": sorted(state.sessions)})
