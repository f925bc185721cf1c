#!/usr/bin/python3
"""The protocol test server: speaks the wire schema as the real server does, over
a web socket and HTTP long polling on "/board", with the HTTP endpoints of
uploads, downloads, login redirects, the single-sign-on page and a fake Google
provider, and keeps accounts and boards in memory.

usage: server.py [--port N] [--control-port N] [--host ADDRESS] [--fixture PATH]
                 [--build DIR] [--hold SECONDS] [--deflate-name NAME]
                 [--client-files DIR]

Port 0 picks a free port. Once both ports listen it prints one line
"listening <port> <control port>" on standard output; it stops on SIGTERM.
--build names a build folder whose generated Python modules it imports
(<DIR>/proto/python and <DIR>/testing/server/python); PYTHONPATH works too.
--hold is how long a long poll without news is held (below the client's 60 s).
--deflate-name is the name the web socket knows per-message deflate by:
permessage-deflate (RFC 7692, the default) or permessage-deflate-draft-18.
--client-files names the folder served below /client/ (upgrade files).
See README.md for the control interface.
"""
import argparse
import asyncio
import logging
import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--control-port", type=int, default=0)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--fixture", default=os.path.join(HERE, "fixtures", "default.textproto"))
    parser.add_argument("--build", help="build folder with the generated modules")
    parser.add_argument("--hold", type=float, default=50.0)
    parser.add_argument("--deflate-name", default="permessage-deflate",
                        choices=["permessage-deflate", "permessage-deflate-draft-18"])
    parser.add_argument("--client-files", help="folder served below /client/")
    return parser.parse_args(argv)


async def serve(args):
    # The generated modules are importable only once the build folder is on the path.
    import application
    from aiohttp import web

    app, control_app, hub = application.make(args)

    # No access log: request lines carry tokens in their queries.
    runners = [web.AppRunner(app, access_log=None), web.AppRunner(control_app, access_log=None)]
    ports = []
    for runner, port in zip(runners, (args.port, args.control_port)):
        await runner.setup()
        await web.TCPSite(runner, args.host, port).start()
        ports.append(runner.addresses[0][1])
    # A stop that comes as soon as the line is read ends the server as any other.
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stop.set)
    print("listening", *ports, flush=True)
    await stop.wait()
    await hub.drop("all")
    for runner in runners:
        await runner.cleanup()


def add_paths(build):
    """Puts the server's modules, and those generated in the build folder, on the path."""
    paths = [HERE, os.path.join(HERE, "..", "pages")]
    if build:
        paths += [os.path.join(build, "proto", "python"), os.path.join(build, "testing", "server", "python")]
    sys.path[:0] = [path for path in paths if path not in sys.path]


def main(argv):
    args = parse_args(argv)
    add_paths(args.build)
    logging.basicConfig(level=logging.INFO, stream=sys.stderr, format="server: %(name)s: %(message)s")
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
