#!/usr/bin/python3
"""Responses with caching headers chosen by the request, on aiohttp. Prints "PORT <n>" once
listening on 127.0.0.1.

Any path, GET or POST. Query parameters:
  h=Name:Value   a response header (repeatable); the value "DATE-<n>" becomes the HTTP date n
                 seconds from now (negative for the past)
  status=<code>  the status (200 when missing)
  type=<mime>    the Content-Type (text/plain when missing)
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
    body = "%s %d" % (request.path, counts[request.path])
    response = web.Response(status=int(request.query.get("status", "200")), body=body.encode(), headers=headers)
    response.content_type = request.query.get("type", "text/plain")
    return response


app = web.Application()
app.router.add_route("*", "/{tail:.*}", handle)
serve(app)
