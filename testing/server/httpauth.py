"""The plain HTTP GETs of the object manager as tests watch and bend them.

Every GET of the client-credential logins, the resource token and the global
configuration is recorded (path and query, the values of secret fields read
"***"), and a redirect rule makes the next GETs of a path (any path: those,
a download, a client file) answer 302 with a chosen Location instead of their
usual answer, so that a test can hand any request a token it must not sign in
with, or send a request on to the server's other loopback name.

Control calls (on the control port):
  GET    /http-requests   {"requests": [{"path", "query": {name: value}}]}, oldest first
  DELETE /http-requests   forgets them
  POST   /redirects       {"path": "/service/globalconfig.json", "location": "...", "times": n}:
                          the next n GETs of the path (0 = every one) answer 302 to location
  DELETE /redirects       normal answers again
"""
from aiohttp import web

WATCHED = ("/user/appuserlogin", "/user/appgrouplogin", "/user/resourcetoken", "/service/globalconfig.json")
SECRET_FIELDS = {"pass", "secret", "signature", "token", "access_token"}


def route(app, control_app):
    shared = {"requests": [], "redirects": {}}
    app["httpauth"] = control_app["httpauth"] = shared
    app.middlewares.append(watch)
    control_app.router.add_get("/http-requests", get_requests)
    control_app.router.add_delete("/http-requests", clear_requests)
    control_app.router.add_post("/redirects", add_redirect)
    control_app.router.add_delete("/redirects", clear_redirects)


@web.middleware
async def watch(request, handler):
    if request.method != "GET":
        return await handler(request)
    shared = request.app["httpauth"]
    if request.path in WATCHED:
        query = {name: "***" if name in SECRET_FIELDS else value for name, value in request.query.items()}
        shared["requests"].append({"path": request.path, "query": query})
    rule = shared["redirects"].get(request.path)
    if rule is None:
        return await handler(request)
    if rule["times"]:
        rule["times"] -= 1
        if rule["times"] == 0:
            del shared["redirects"][request.path]
    raise web.HTTPFound(rule["location"])


async def get_requests(request):
    return web.json_response({"requests": request.app["httpauth"]["requests"]})


async def clear_requests(request):
    request.app["httpauth"]["requests"].clear()
    return web.json_response({})


async def add_redirect(request):
    body = await request.json()
    if (not isinstance(body, dict) or not isinstance(body.get("path"), str) or not body["path"].startswith("/")
            or not isinstance(body.get("location"), str)):
        raise web.HTTPBadRequest(text="a path from the server's root and a location are expected\n")
    request.app["httpauth"]["redirects"][body["path"]] = {"location": body["location"],
                                                           "times": int(body.get("times", 0))}
    return web.json_response({})


async def clear_redirects(request):
    request.app["httpauth"]["redirects"].clear()
    return web.json_response({})
