"""The protocol test server's two applications, the served one and its control
interface, with every route; server.py runs them. Importing this module imports
everything the server runs on, which a starter that forks servers does once
(starter.py)."""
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


def make(args):
    """The served application and the control one, on a state loaded from
    args.fixture, and the hub that holds their connections."""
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
    return app, control_app, hub
