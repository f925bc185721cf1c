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
    import accounts
    import agents
    import boards
    import clientfiles
    import control
    import corectl
    import credentials
    import downloads
    import files
    import httpauth
    import livesessions
    import meetings
    import outage
    import pages
    import resources
    import sharing
    import signatures
    import ssologin
    import subscriptions
    import userrequests
    import users
    import websocket
    import webpages
    from aiohttp import web
    from dispatch import Dispatcher
    from hub import Hub
    from state import State

    state = State.load(args.fixture)
    hub = Hub(state)
    dispatcher = Dispatcher(state, hub, args.hold)

    app = web.Application(client_max_size=512 * 1024 * 1024)
    app["state"], app["hub"], app["dispatcher"] = state, hub, dispatcher
    websocket.route(app, args.deflate_name)
    accounts.route(app)
    control_app = control.make_app(hub, dispatcher)
    users.route(app, control_app)
    pages.route(app)  # before resources: its page paths win
    files.route(app)  # before resources: originals become files
    signatures.route(app, control_app)  # before resources too
    sharing.route(app)  # before resources too
    userrequests.route(app, control_app)  # before resources: its upload path wins
    livesessions.route(app, control_app)  # before resources: its log path wins
    resources.route(app, control_app)
    corectl.route(control_app)
    credentials.route(control_app)
    subscriptions.route(control_app)
    boards.route(control_app)
    httpauth.route(app, control_app)
    agents.route(app, control_app)
    meetings.route(app)
    ssologin.route(app, control_app)
    downloads.route(app, control_app)
    clientfiles.route(app, control_app, args.client_files)
    # The web windows' test pages, where the server's web application lives.
    webpages.route(app, control_app)
    outage.route(app, control_app)

    # No access log: request lines carry tokens in their queries.
    runners = [web.AppRunner(app, access_log=None), web.AppRunner(control_app, access_log=None)]
    ports = []
    for runner, port in zip(runners, (args.port, args.control_port)):
        await runner.setup()
        await web.TCPSite(runner, args.host, port).start()
        ports.append(runner.addresses[0][1])
    print("listening", *ports, flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stop.set)
    await stop.wait()
    await hub.drop("all")
    for runner in runners:
        await runner.cleanup()


def main(argv):
    args = parse_args(argv)
    paths = [HERE, os.path.join(HERE, "..", "pages")]
    if args.build:
        paths += [os.path.join(args.build, "proto", "python"), os.path.join(args.build, "testing", "server", "python")]
    sys.path[:0] = paths
    logging.basicConfig(level=logging.INFO, stream=sys.stderr, format="server: %(name)s: %(message)s")
    asyncio.run(serve(args))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
