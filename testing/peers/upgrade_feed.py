"""The upgrade feed: serves the files of the folder given as the only argument
at /client/mac/<name>. A file "<name>.cut" beside a file makes its answer
promise more bytes than it sends, so the download ends in an error; a file
"<name>.status" makes it answer with the status it holds (the body too, but
for a 204), and no Location. Prints "PORT <n>" once listening."""
import os
import sys

from aiohttp import web

from aiohttp_serve import serve

FOLDER = sys.argv[1]


async def client_file(request):
    name = request.match_info["name"]
    path = os.path.join(FOLDER, name)
    if "/" in name or not os.path.isfile(path):
        raise web.HTTPNotFound()
    with open(path, "rb") as f:
        body = f.read()
    if os.path.exists(path + ".status"):
        with open(path + ".status") as f:
            status = int(f.read())
        return web.Response(status=status, body=None if status == 204 else body)
    if not os.path.exists(path + ".cut"):
        return web.Response(body=body, content_type="application/octet-stream")
    response = web.StreamResponse(headers={"Content-Length": str(len(body) * 2)})
    await response.prepare(request)
    await response.write(body)
    request.transport.close()
    return response


app = web.Application()
app.router.add_get("/client/mac/{name}", client_file)
serve(app)
