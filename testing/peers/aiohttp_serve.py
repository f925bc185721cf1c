"""Runs an aiohttp application on 127.0.0.1 at a free port, printing "PORT <n>" once listening."""
import asyncio

from aiohttp import web


async def _serve(app):
    runner = web.AppRunner(app)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    print("PORT %d" % site._server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()


def serve(app):
    asyncio.run(_serve(app))
