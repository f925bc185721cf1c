#!/usr/bin/python3
"""Responses with caching headers chosen by the request, on aiohttp. Prints "PORT <n>" once
listening on 127.0.0.1.

Any path, GET or POST. Query parameters:
  h=Name:Value   a response header (repeatable); the value "DATE-<n>" becomes the HTTP date n
                 seconds from now (negative for the past)
  status=<code>  the status (200 when missing)
  type=<mime>    the Content-Type (text/plain when missing)
  size=<n>       the body padded with "x" to n bytes
  chunked=1      the body sent in chunks, without a Content-Length
The body is "<path> <count>", count being how often that path was answered so far.
"""
import collections
import email.utils
import time

from aiohttp import web

from aiohttp_serve import serve

counts = collections.Counter()


def header_value(value):
    if value.startswith("DATE"):
        return email.utils.formatdate(time.time() + int(value[5:]), usegmt=True)
    return value


async def handle(request):
    counts[request.path] += 1
    headers = {}
    for item in request.query.getall("h", []):
        name, _, value = item.partition(":")
        headers[name] = header_value(value)
    body = ("%s %d" % (request.path, counts[request.path])).encode()
    body += b"x" * max(0, int(request.query.get("size", "0")) - len(body))
    status = int(request.query.get("status", "200"))
    content_type = request.query.get("type", "text/plain")
    if request.query.get("chunked") != "1":
        response = web.Response(status=status, body=body, headers=headers)
        response.content_type = content_type
        return response
    response = web.StreamResponse(status=status, headers=headers)
    response.content_type = content_type
    response.enable_chunked_encoding()
    await response.prepare(request)
    for start in range(0, len(body), 65536):
        await response.write(body[start:start + 65536])
    await response.write_eof()
    return response


app = web.Application()
app.router.add_route("*", "/{tail:.*}", handle)
serve(app)
