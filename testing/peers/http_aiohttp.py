#!/usr/bin/python3
"""HTTP/1.1 test server on aiohttp. Prints "PORT <n>" once listening on 127.0.0.1.

  /bytes/<n>      n bytes of a fixed pattern with Content-Length (GET or POST)
  /chunked/<n>    the same bytes, chunked, in pieces of 4,000 bytes (GET or POST)
  /small          a 100-byte body (keep-alive benchmarks)
  /file?path=P    the file P, sent with sendfile
  /status/<code>  that status with a short body
  /goto?to=<url>  302 to <url> as given
  /echo           the request as text: request line, headers in order, "body <length>"
  POST /upload    "<body length> <MD5>"
  POST /see-other 303 to /echo
"""
import asyncio
import hashlib

from aiohttp import web

PATTERN = bytes(range(256)) * 4096


def pattern(n):
    return (PATTERN * (n // len(PATTERN) + 1))[:n]


async def bytes_(request):
    return web.Response(body=pattern(int(request.match_info["n"])), content_type="application/octet-stream")


async def chunked(request):
    data = pattern(int(request.match_info["n"]))
    response = web.StreamResponse()
    response.enable_chunked_encoding()
    await response.prepare(request)
    for i in range(0, len(data), 4000):
        await response.write(data[i : i + 4000])
    await response.write_eof()
    return response


async def small(request):
    return web.Response(body=b"s" * 100)


async def file_(request):
    return web.FileResponse(request.query["path"])


async def status(request):
    code = int(request.match_info["code"])
    return web.Response(status=code, text="status %d" % code)


async def goto(request):
    return web.Response(status=302, headers={"Location": request.query["to"]}, text="moved")


async def echo(request):
    body = await request.read()
    lines = ["%s %s HTTP/%d.%d" % (request.method, request.raw_path, *request.version)]
    lines += ["%s: %s" % (k.decode(), v.decode()) for k, v in request.raw_headers]
    return web.Response(body=("\n".join(lines + ["body %d" % len(body)]) + "\n").encode())


async def upload(request):
    body = await request.read()
    return web.Response(text="%d %s" % (len(body), hashlib.md5(body).hexdigest()))


async def see_other(request):
    await request.read()
    return web.Response(status=303, headers={"Location": "/echo"})


async def main():
    app = web.Application(client_max_size=1 << 34)
    app.add_routes([
        web.route("*", "/bytes/{n}", bytes_),
        web.route("*", "/chunked/{n}", chunked),
        web.get("/small", small),
        web.get("/file", file_),
        web.get("/status/{code}", status),
        web.get("/goto", goto),
        web.route("*", "/echo", echo),
        web.post("/upload", upload),
        web.post("/see-other", see_other),
    ])
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
