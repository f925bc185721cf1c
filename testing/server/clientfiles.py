"""The client's own downloads below /client/: the application's upgrade files
(/client/mac/...) and the meeting plug-in's configuration and packages
(/client/native/...), served from the folder that --client-files names and
read at each request, so a test rewrites them between checks. A path that
climbs out of the folder, or names no file, answers 404. Each answer carries
what a static file server sends, the file's time as Last-Modified and an ETag
of its bytes, and nothing that limits caching. A file "<name>.cut" beside one
makes its answer promise twice the bytes it sends, then close, so the
download ends in an error. No sign-in is asked.

Control: GET /client-files lists the paths asked for, oldest first
({"requests": [path], "arrivals": [{"path", "host", "cookie"}]}: each request
also with the Host header that named the server and its Cookie header, or
null); DELETE /client-files forgets them.
"""
import email.utils
import hashlib
import os

from aiohttp import web


def served_file(folder, path):
    """The file below folder that path names, or None."""
    if not folder or "\0" in path:
        return None
    root = os.path.realpath(folder)
    full = os.path.realpath(os.path.join(root, path))
    if os.path.commonpath([root, full]) != root or not os.path.isfile(full):
        return None
    return full


async def client_file(request):
    path = request.match_info["path"]
    request.app["client_requests"].append(path)
    request.app["client_arrivals"].append({"path": path, "host": request.host,
                                           "cookie": request.headers.get("Cookie")})
    full = served_file(request.app["client_folder"], path)
    if full is None:
        raise web.HTTPNotFound()
    with open(full, "rb") as f:
        body = f.read()
    if not os.path.exists(full + ".cut"):
        headers = {"Last-Modified": email.utils.formatdate(os.stat(full).st_mtime, usegmt=True),
                   "ETag": '"%s"' % hashlib.md5(body).hexdigest()}
        return web.Response(body=body, content_type="application/octet-stream", headers=headers)
    response = web.StreamResponse(headers={"Content-Length": str(len(body) * 2 + 1)})
    await response.prepare(request)
    await response.write(body)
    request.transport.close()
    return response


async def list_requests(request):
    return web.json_response({"requests": request.app["client_requests"],
                              "arrivals": request.app["client_arrivals"]})


async def forget_requests(request):
    request.app["client_requests"].clear()
    request.app["client_arrivals"].clear()
    return web.json_response({})


def route(app, control_app, folder):
    app["client_folder"] = folder
    app["client_requests"] = control_app["client_requests"] = []
    app["client_arrivals"] = control_app["client_arrivals"] = []
    app.router.add_get("/client/{path:.+}", client_file)
    control_app.router.add_get("/client-files", list_requests)
    control_app.router.add_delete("/client-files", forget_requests)
