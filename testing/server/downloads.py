"""Generated downloads as a web window's server links them, for the download
queue: GET /downloads/{name}?size=N&version=V[&d=...][&disposition=...].

The body is N bytes that depend on V only (byte i is (i * 7 + V) % 251), so a
test knows every byte without keeping them; the header "X-Body-MD5" carries
the hex MD5 of the whole body. The strong ETag is "V-N". Ranges follow RFC
9110: "Range: bytes=A-" (or "A-B") answers 206 with Content-Range, unless an
If-Range names another ETag, which answers the whole body with 200; a start
beyond the end answers 416. "disposition" is sent as the Content-Disposition
header as it stands (a hostile name, a UTF-8 filename*), "set_cookie" as a
Set-Cookie header; "d" is not read here.
The control's "/transfers" rule "cut" closes the connection after "after"
bytes of the body, "stall" never answers, and a "status" answers with that
status and a short error page (as a busy server's 503) instead of the body; with "ranged" the rule is
for resumes only (requests with a Range header). No sign-in is asked: the links carry
their own tokens on the real service.

Control: GET /downloads lists the requests that arrived ({"downloads": [{"name",
"host", "range", "if_range", "cookie", "status"}]}, oldest first; "host" as the
Host header names the server); POST /downloads/{name}/change
makes that name's body another one (its version moves on by one, and so its
ETag), as a file replaced on the server.
"""
import functools
import hashlib
import re

from aiohttp import web

import resources

CHUNK = 1 << 20


def byte_at(version, index):
    return (index * 7 + version) % 251


@functools.lru_cache(maxsize=8)
def periods(version):
    """The body's period of 251 bytes, repeated to cover a chunk from any phase."""
    return bytes(byte_at(version, i) for i in range(251)) * (CHUNK // 251 + 2)


def body_slice(version, start, end):
    """Bytes [start, end) of the body, in chunks."""
    position = start
    while position < end:
        phase = position % 251
        length = min(CHUNK, end - position)
        yield periods(version)[phase:phase + length]
        position += length


@functools.lru_cache(maxsize=16)
def body_md5(version, size):
    digest = hashlib.md5()
    for piece in body_slice(version, 0, size):
        digest.update(piece)
    return digest.hexdigest()


def parse_range(header, size):
    """(start, end) of one "bytes=A-" or "bytes=A-B" range, or None when there is none; 416 past the end."""
    match = re.fullmatch(r"bytes=(\d+)-(\d*)", header or "")
    if not match:
        return None
    start = int(match.group(1))
    end = min(int(match.group(2)) + 1, size) if match.group(2) else size
    if start >= size or end <= start:
        raise web.HTTPRequestRangeNotSatisfiable(headers={"Content-Range": f"bytes */{size}"})
    return start, end


async def download(request):
    try:
        size = int(request.query.get("size", "1000"))
        version = int(request.query.get("version", "0"))
    except ValueError:
        raise web.HTTPBadRequest(text="size and version are numbers\n")
    name = request.match_info["name"]
    record = {"name": name, "host": request.host, "range": request.headers.get("Range"), "if_range": request.headers.get("If-Range"),
              "cookie": request.headers.get("Cookie"), "status": 0}
    request.app["downloads"].append(record)
    version += request.app["download_changes"].get(name, 0)
    rule = resources.take_transfer_rule(request.app["state"], ranged="Range" in request.headers)
    await resources.stall_if_asked(rule)
    if rule.status:
        record["status"] = rule.status
        return web.Response(status=rule.status, content_type="text/html",
                            text=f"<html><body>{rule.status}: try again later</body></html>\n")
    etag = f'"{version}-{size}"'
    headers = {"ETag": etag, "Accept-Ranges": "bytes", "X-Body-MD5": body_md5(version, size),
               "Content-Type": "application/octet-stream"}
    if "disposition" in request.query:
        headers["Content-Disposition"] = request.query["disposition"]
    if "set_cookie" in request.query:
        headers["Set-Cookie"] = request.query["set_cookie"]
    try:
        wanted = parse_range(request.headers.get("Range"), size)
    except web.HTTPRequestRangeNotSatisfiable:
        record["status"] = 416
        raise
    if_range = request.headers.get("If-Range")
    if wanted is not None and if_range is not None and if_range != etag:
        wanted = None
    start, end = wanted or (0, size)
    status = 206 if wanted else 200
    record["status"] = status
    if wanted:
        headers["Content-Range"] = f"bytes {start}-{end - 1}/{size}"
    headers["Content-Length"] = str(end - start)
    response = web.StreamResponse(status=status, headers=headers)
    await response.prepare(request)
    limit = start + rule.after if rule.mode == "cut" else end
    sent = start
    for piece in body_slice(version, start, min(end, limit)):
        await response.write(piece)
        sent += len(piece)
    if sent < end:
        # Closed under the client's feet, the announced length unmet.
        request.transport.close()
        return response
    await response.write_eof()
    return response


async def list_downloads(request):
    return web.json_response({"downloads": request.app["downloads"]})


async def change_download(request):
    changes = request.app["download_changes"]
    name = request.match_info["name"]
    changes[name] = changes.get(name, 0) + 1
    return web.json_response({})


def route(app, control_app):
    app["downloads"] = control_app["downloads"] = []
    app["download_changes"] = control_app["download_changes"] = {}
    app.router.add_get("/downloads/{name}", download)
    control_app.router.add_get("/downloads", list_downloads)
    control_app.router.add_post("/downloads/{name}/change", change_download)
