#!/usr/bin/python3
"""Proxy auto-configuration scripts on aiohttp. Prints "PORT <n>" once listening on 127.0.0.1.

  /direct.pac   every URL goes DIRECT
  /forty.pac    40 HTTP proxies, proxy-0:8000 to proxy-39:8039, then DIRECT
  /two.pac      PROXY web-proxy:3128; HTTPS secure-proxy:443
  /never.pac    never answers
"""
import asyncio

from aiohttp import web

from aiohttp_serve import serve

PAC_TYPE = "application/x-ns-proxy-autoconfig"


def script(answer):
    return 'function FindProxyForURL(url, host) { return "%s"; }\n' % answer


async def direct(request):
    return web.Response(text=script("DIRECT"), content_type=PAC_TYPE)


async def forty(request):
    answer = "; ".join("PROXY proxy-%d:%d" % (i, 8000 + i) for i in range(40)) + "; DIRECT"
    return web.Response(text=script(answer), content_type=PAC_TYPE)


async def two(request):
    return web.Response(text=script("PROXY web-proxy:3128; HTTPS secure-proxy:443"), content_type=PAC_TYPE)


async def never(request):
    await asyncio.sleep(3600)
    return web.Response(text=script("DIRECT"), content_type=PAC_TYPE)


app = web.Application()
app.add_routes([web.get("/direct.pac", direct), web.get("/forty.pac", forty), web.get("/two.pac", two),
                web.get("/never.pac", never)])
serve(app)
