"""The web windows' test pages, served under "/latest/" as the server's web
application is: a route page that posts bridge messages and reports meetings,
a page of links (meeting pop-ups, credential markers, other sites, mail,
files), a page that embeds a frame of a second origin, an attachment, and a
page whose file input uploads what is chosen (POST /latest/upload; GET
/latest/uploads lists each file: its name, size, and for a zip file the names
inside as Python's zipfile reads them).

route(app) mounts them on an aiohttp application (the protocol test server
does); run alone, it serves them on two loopback ports (two origins) and
prints "PORTS <first> <second>".
"""

import asyncio
import io
import os
import sys
import zipfile

from aiohttp import web

HERE = os.path.dirname(os.path.abspath(__file__))
LATEST = os.path.join(HERE, "latest")


async def attachment(request):
    return web.Response(
        body=b"attached report\n",
        headers={"Content-Type": "text/plain", "Content-Disposition": 'attachment; filename="report.txt"'},
    )


def route(app, control_app=None):
    """control_app, when given, answers GET /pages: the requests of the route
    page so far (path and query), oldest first."""
    requested = []
    uploaded = []

    async def index(request):
        requested.append(request.path_qs)
        return web.FileResponse(os.path.join(LATEST, "index.html"))

    async def page_requests(request):
        return web.json_response({"requests": requested})

    async def upload(request):
        count = 0
        async for part in await request.multipart():
            body = await part.read()
            entry = {"name": part.filename, "size": len(body)}
            if zipfile.is_zipfile(io.BytesIO(body)):
                entry["zipped"] = sorted(zipfile.ZipFile(io.BytesIO(body)).namelist())
            uploaded.append(entry)
            count += 1
        return web.Response(text=str(count))

    async def uploads(request):
        return web.json_response({"uploads": uploaded})

    if control_app is not None:
        control_app.router.add_get("/pages", page_requests)
    app.router.add_get("/latest/", index)
    app.router.add_get("/latest/files/report.txt", attachment)
    app.router.add_post("/latest/upload", upload)
    app.router.add_get("/latest/uploads", uploads)
    app.router.add_static("/latest/pages/", LATEST)


async def serve():
    runners = []
    ports = []
    for _ in range(2):
        app = web.Application()
        route(app)
        runner = web.AppRunner(app, access_log=None)
        await runner.setup()
        await web.TCPSite(runner, "127.0.0.1", 0).start()
        runners.append(runner)
        ports.append(runner.addresses[0][1])
    print("PORTS", *ports, flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    sys.exit(asyncio.run(serve()))
