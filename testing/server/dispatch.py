"""One request in, one answer out, whatever the transport: the request is
recorded, the test's rules for its type may delay, fail or drop it, and
otherwise its handler answers."""
import asyncio
from dataclasses import dataclass, fields

import boarddef_pb2 as pb
import handlers
from protocol import answer, readable, type_name


@dataclass
class Rule:
    """What the control interface asked for one request type."""

    delay_ms: int = 0  # the answer is held back this long
    code: int = 0  # when set, the answer has this code instead of the handler's
    message: str = ""
    detail_code: int = 0
    http_status: int = 200  # HTTP status of a long-polling answer
    drop: bool = False  # no answer: the connection is closed instead
    times: int = 0  # how many requests it applies to; 0 = every one

    @classmethod
    def from_json(cls, body):
        """A rule from the control's JSON; ValueError for unknown keys or bad values."""
        known = {f.name: f.type for f in fields(cls)}
        unknown = set(body) - set(known) - {"type"}
        if unknown:
            raise ValueError("unknown rule keys: " + ", ".join(sorted(unknown)))
        values = {k: v for k, v in body.items() if k != "type"}
        if any(known[k] is bool and not isinstance(v, bool) for k, v in values.items()):
            raise ValueError("drop is true or false")
        rule = cls(**{k: known[k](v) for k, v in values.items()})
        if rule.code and rule.code not in pb.ClientResponseCode.values():
            raise ValueError(f"{rule.code} is not a response code")
        if rule.detail_code and rule.detail_code not in pb.ClientResponseDetailCode.values():
            raise ValueError(f"{rule.detail_code} is not a detail code")
        return rule


@dataclass
class Outcome:
    response: pb.ClientResponse = None  # None: drop the connection instead
    http_status: int = 200


class Dispatcher:
    def __init__(self, state, hub, hold_seconds):
        self.state = state
        self.hub = hub
        self.hold_seconds = hold_seconds
        self.rules = {}  # request type -> Rule
        self.arrived = []  # what the control's "requests" shows

    def record(self, peer, request):
        entry = {"transport": peer.transport, "type": type_name(request.type), "sequence": request.sequence,
                 "user_id": peer.user_id}
        entry.update(readable(request))
        self.arrived.append(entry)

    async def serve(self, peer, request, record=True):
        if record:
            self.record(peer, request)
        rule = self._take_rule(request.type)
        if rule.code:
            response = answer(request, rule.code, rule.message)
        elif rule.drop:
            response = None
        else:
            response = await handlers.handler_for(request.type)(handlers.Exchange(self, peer, request))
        if response is not None and rule.detail_code:
            response.detail_code = rule.detail_code
        if rule.delay_ms:
            await asyncio.sleep(rule.delay_ms / 1000)
        return Outcome(response, rule.http_status)

    def _take_rule(self, request_type):
        rule = self.rules.get(request_type)
        if rule is None:
            return Rule()
        if rule.times:
            rule.times -= 1
            if rule.times == 0:
                del self.rules[request_type]
        return rule
