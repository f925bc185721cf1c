"""The clients the server knows right now, and what reaches them unasked:
pushes of changed boards and users, injected responses, dropped connections."""
import collections
import uuid

import boarddef_pb2 as pb
from auth import Identity
from protocol import stamp
import userboards


class Peer:
    """One client as the server sees it: a web-socket connection, or one HTTP
    exchange (a long poll or an upload). Transports override deliver and drop."""

    def __init__(self, transport, identity=None, offered=False):
        self.transport = transport  # "ws", "poll" or "http"
        self.identity = identity
        self.offered = offered  # credentials were presented, valid or not
        self.session_id = None
        self.subscriptions = {}  # board id -> sequence of the subscribe request
        self.cookies = []  # Set-Cookie values for the HTTP answer
        self.dropped = False

    @property
    def user_id(self):
        return self.identity.user_id if self.identity else None

    def sign_in(self, user_id, token):
        self.identity = Identity(user_id, token)
        # An HTTP client keeps its session in cookies; the server sets them.
        self.cookies = [f"c_user={user_id}; Path=/", f"token={token}; Path=/; HttpOnly"]

    def sign_out(self):
        self.identity = None
        self.subscriptions.clear()

    def deliver(self, response):
        """Sends a response the client did not ask for (web socket only)."""

    async def drop(self, abrupt):
        self.dropped = True

    def gone(self):
        """Whether the client has closed the connection that would carry the answer."""
        return False

    def describe(self):
        return {
            "transport": self.transport,
            "user_id": self.user_id,
            "session_id": self.session_id,
            "subscriptions": sorted(self.subscriptions),
        }


class Hub:
    def __init__(self, state):
        self.state = state
        self.peers = set()
        self.poll_pushes = collections.deque()  # injected responses for the next long poll
        self.down = False  # every new connection is closed unanswered (outage.py)

    def add(self, peer):
        self.peers.add(peer)

    def remove(self, peer):
        self.peers.discard(peer)

    def apply(self, change, stamp_records=True):
        """Applies a change to the state and pushes it to the web sockets that follow it;
        held long polls see it through the state. New feeds that name their
        actor then raise the other members' unread counts."""
        fresh = userboards.fresh_feeds(self.state, change)
        pushed = self.state.apply(change, stamp_records)
        for peer in list(self.peers):
            sequence = None
            if pushed.HasField("board") and pushed.board.id in peer.subscriptions:
                sequence = peer.subscriptions[pushed.board.id]
            elif pushed.HasField("user") and peer.user_id == pushed.user.id:
                sequence = peer.session_id or str(uuid.uuid4())
            if sequence is not None:
                response = pb.ClientResponse(code=pb.RESPONSE_SUBSCRIPTION_DATA, sequence=sequence)
                response.object.CopyFrom(pushed)
                peer.deliver(stamp(response))
        if fresh:
            userboards.count_unread(self, pushed.board.id, fresh)
        return pushed

    def inject(self, response, user_id=None):
        """Sends response as it is to every web socket (of user_id when given) and
        queues it for the next long poll. Returns how many web sockets got it."""
        targets = [p for p in self.peers if p.transport == "ws" and (not user_id or p.user_id == user_id)]
        for peer in targets:
            peer.deliver(response)
        self.poll_pushes.append(response)
        self.state.wake()
        return len(targets)

    async def drop(self, transport="all", abrupt=False):
        """Closes the connections of one transport (or all); returns how many."""
        targets = [p for p in self.peers if transport in ("all", p.transport)]
        for peer in targets:
            await peer.drop(abrupt)
        self.state.wake()
        return len(targets)

    def describe(self):
        return [p.describe() for p in self.peers]
