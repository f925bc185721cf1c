#!/usr/bin/python3
"""Records what the protocol test server sends a signed-in client, on each of
its fixtures, as seeds of the core_responses and long_polling harnesses.

For each fixture: signs in by the token of its first account that has one,
subscribes the user, every binder and every group of the fixture, changes the
first binder a little and reads the user's groups; over the web socket each
frame the server sent becomes one record of core_responses' input (a push, or
the answer to the request of that sequence), alone and all of them in order;
over long polling the answers, in the order of the requests, become the
answers of long_polling's exchanges in turn. The fixture's account and first
two binders are renamed to the harness's user and binders. The same frames,
in text format, become core_requests' seeds: each arrives as the answer to
the waiting request of its type (or as a push), and the model layer then
reads the lists, items and properties of both binders, of the organisation
and of the user. On each fixture the account also starts a meeting that a
second participant joins and changes; what the server sends there seeds
core_requests as the answers to a start from the model layer, followed by
the meeting's own requests (a few, and every one of the meeting's handler
table); and where the fixture has a second user, a meeting that user starts,
which the account joins, seeds a join the same way. Last, the traffic of the
fixture that sent the most, followed by the requests of each of the binder's
handler tables.

  record_traffic.py --build BUILD_DIR --corpus fuzz/corpus
"""
import argparse
import asyncio
import glob
import hashlib
import os
import struct
import subprocess
import sys
import json
import urllib.request

import request_seeds

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(SOURCE, "testing", "server", "fixtures")
# At most this many binders of a fixture are subscribed: the rest repeat them.
MAX_BOARDS = 8

# The harnesses' operations (CoreResponses_fuzz.cpp, LongPolling_fuzz.cpp).
ARRIVES, ANSWERS = 0, 2
EXCHANGE_ANSWERED = 0


def record(op, payload):
    return struct.pack("<BH", op, len(payload)) + payload


def write(folder, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as out:
        out.write(data)


# The ids the harness's core knows (FuzzedCore.h): the fixture's account and
# its first two binders are renamed to them, so that what the server sent
# about them lands on the harness's own user and binders.
HARNESS_USER = "U0000000000000000000001"
HARNESS_BOARDS = ["B0000000000000000000001", "B0000000000000000000002"]


def renamed(message, names):
    """The message with every text field that is one of the names' keys renamed."""
    for field, value in message.ListFields():
        if field.type == field.TYPE_MESSAGE:
            for one in (value if field.label == field.LABEL_REPEATED else [value]):
                renamed(one, names)
        elif field.type == field.TYPE_STRING:
            if field.label == field.LABEL_REPEATED:
                for i, text in enumerate(value):
                    if text in names:
                        value[i] = names[text]
            elif value in names:
                setattr(message, field.name, names[value])
    return message


# The model layer's reads after the recorded traffic: the lists of a binder
# ("$1" or "$2"), of the organisation ("$3") and of the user ("$0").
BOARD_LISTS = ["todos", "files", "pages", "comments", "signatures", "users", "folders", "tags", "transactions"]
# The lists of a binder's items, by the binder's list that names the items.
ITEM_LISTS = {"todos": ["todo_comments", "todo_references", "todo_activities"],
              "pages": ["page_comments", "page_position_comments", "elements", "feeds"],
              "signatures": ["signee", "pages"], "folders": ["folders", "files"], "transactions": ["steps"]}
GROUP_LISTS = ["group_users", "group_bot_users", "org_units", "boards", "org_public_boards", "org_public_teams"]
USER_LISTS = ["boards", "meets", "contacts", "teams", "groups", "favorites", "mentionmes", "agents", "categories",
              "tags", "call_logs"]


def reads_of(target):
    """The object's every property (the names of the property tables that
    serve it), then each of its lists (a binder's feeds a page of them) with
    every property and each list of the item listed last."""
    names = request_seeds.property_names()
    board = target in ("$1", "$2")
    lists = [("feeds", {"type": "GET_FEEDS_BY_PAGINATION", "object_id": target,
                        "data": {"prev_count": 20, "next_count": 0}})] if board else []
    lists += [(name, {"type": "RETRIEVE_LIST", "object_id": target, "data": {"property": name}})
              for name in (BOARD_LISTS if board else USER_LISTS if target == "$0" else GROUP_LISTS)]
    own = ("$1" if board else target, None)
    lines = [json.dumps({"type": "RETRIEVE_PROPERTY", "object_id": target, "data": {"properties": names[own]}})]
    for name, read in lists:
        kind = ("$1", "files" if name == "pages" else name) if board else own
        lines += [json.dumps(read), json.dumps({"type": "RETRIEVE_PROPERTY", "object_id": target, "item_id": "$-1",
                                                "data": {"properties": names.get(kind, [])}})]
        # The item's own lists, each after the list that names it again.
        for item_list in ITEM_LISTS.get(name, []) if board else []:
            lines += [json.dumps(read), json.dumps({"type": "RETRIEVE_LIST", "object_id": target, "item_id": "$-1",
                                                    "data": {"property": item_list}})]
    return lines


def meeting_reads(board_id, key):
    """What the model layer asks of a meeting it is in: the meeting's board,
    every property of it and of a participant, a lock, and it leaves."""
    names = request_seeds.property_names()[("$1", None)]
    return [json.dumps({"type": "SUBSCRIBE_BOARD", "object_id": board_id}),
            json.dumps({"type": "RETRIEVE_PROPERTY", "object_id": board_id, "data": {"properties": names}}),
            json.dumps({"type": "RETRIEVE_LIST", "object_id": board_id, "data": {"property": "rosters"}}),
            json.dumps({"type": "RETRIEVE_PROPERTY", "object_id": board_id, "item_id": "$-1",
                        "data": {"properties": names}}),
            json.dumps({"type": "MEET_LOCK", "object_id": board_id}),
            json.dumps({"type": "LEAVE_MEET", "data": {"meet_key": key}})]


def as_lines(pb, frames, names):
    """The core_requests lines of the frames the server sent, but for the
    connect's answer: the harness's core is signed in already."""
    from google.protobuf import text_format

    responses = [renamed(pb.ClientResponse.FromString(frame), names) for frame in frames]
    return ["!s " + text_format.MessageToString(response, as_one_line=True) for response in responses
            if response.type != pb.CLIENT_REQUEST_CONNECT]


def requests_of(pb, fixture, user, token):
    """The client's requests for the fixture, in order, without sequences."""
    found = []
    request = pb.ClientRequest(type=pb.USER_REQUEST_SUBSCRIBE)
    request.object.user.id = user
    found.append(request)
    for board in list(fixture.boards)[:MAX_BOARDS]:
        request = pb.ClientRequest(type=pb.BOARD_REQUEST_SUBSCRIBE)
        request.object.board.id = board.id
        found.append(request)
    for group in fixture.groups:
        request = pb.ClientRequest(type=pb.GROUP_REQUEST_SUBSCRIBE)
        request.object.group.id = group.id
        found.append(request)
    if fixture.boards:
        first = fixture.boards[0].id
        request = pb.ClientRequest(type=pb.BOARD_REQUEST_UPDATE)
        request.object.board.id = first
        request.object.board.name = "Renamed"
        found.append(request)
        request = pb.ClientRequest(type=pb.BOARD_REQUEST_CREATE_TODO)
        request.object.board.id = first
        request.object.board.todos.add(name="Oil the gears", client_uuid="c0ffee00-0000-0000-0000-000000000001")
        found.append(request)
    return found


class Conversation:
    """A web socket to the server, signed in by token, keeping every frame it received."""

    def __init__(self, pb, port, token):
        import websockets

        self.pb = pb
        self.frames = []
        self.connection = websockets.connect(f"ws://127.0.0.1:{port}/board?access_token={token}",
                                             compression="deflate", max_size=None)

    async def __aenter__(self):
        self.ws = await self.connection.__aenter__()
        await self.collect(0.5)
        return self

    async def __aexit__(self, *exception):
        return await self.connection.__aexit__(*exception)

    async def collect(self, seconds):
        while True:
            try:
                self.frames.append(await asyncio.wait_for(self.ws.recv(), seconds))
            except asyncio.TimeoutError:
                return

    async def ask(self, request, sequence):
        """Sends the request under the sequence; its answer (empty when none came)."""
        request.sequence = sequence
        await self.ws.send(request.SerializeToString())
        await self.collect(0.3)
        for frame in self.frames:
            response = self.pb.ClientResponse.FromString(frame)
            if response.sequence == sequence:
                return response
        return self.pb.ClientResponse()


async def over_web_socket(pb, port, token, requests):
    async with Conversation(pb, port, token) as talk:
        for sequence, request in enumerate(requests, 1):
            await talk.ask(request, str(sequence))
    return talk.frames


async def meeting(port, control, token, other, pb):
    """Starts a meeting on a new live board, subscribes it by its key, then a
    second participant (the user other, or a guest) joins and changes it.
    The frames sent to the account, the board id and the meeting key."""
    async with Conversation(pb, port, token) as talk:
        sequences = (f"m{n}" for n in range(1, 100))

        async def ask(request):
            return await talk.ask(request, next(sequences))

        create = pb.ClientRequest(type=pb.BOARD_REQUEST_CREATE)
        create.object.board.islive = True
        create.object.board.name = "Standup"
        board_id = (await ask(create)).object.board.id
        start = pb.ClientRequest(type=pb.SESSION_REQUEST_START)
        start.object.session.board_id = board_id
        start.object.session.topic = "Standup"
        start.object.session.user_roster.add().user.os_type = pb.OS_TYPE_IOS
        key = (await ask(start)).object.session.session_key
        subscribe = pb.ClientRequest(type=pb.BOARD_REQUEST_SUBSCRIBE)
        subscribe.object.session.session_key = key
        await ask(subscribe)
        for kind in ("JOIN", "MUTE_ALL", "RECLAIM_HOST", "LOCK", "UNLOCK", "LEAVE"):
            act(control, other, f"type: SESSION_REQUEST_{kind} object {{ session {{ session_key: '{key}' }} }}")
            await talk.collect(0.3)
        keep_alive = pb.ClientRequest(type=pb.SESSION_REQUEST_KEEP_ALIVE)
        keep_alive.object.session.session_key = key
        await ask(keep_alive)
    return talk.frames, board_id, key


def act(control, user, request):
    """The server serves the request (text format) as the user's second
    participant; its answer."""
    body = json.dumps({"user_id": user, "request": request}).encode()
    post = urllib.request.Request(f"http://127.0.0.1:{control}/live/act", data=body,
                                  headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(post, timeout=10) as answer:
        from google.protobuf import text_format

        return text_format.Parse(json.loads(answer.read())["response"], sys.modules["boarddef_pb2"].ClientResponse())


async def joining(port, control, token, other, pb):
    """The user other starts a meeting on a live board of its own, which the
    account joins and subscribes; other then mutes everyone, hands over the
    presenter's role, locks and ends it. The frames sent to the account, the
    board id and the meeting key."""
    board_id = act(control, other, "type: BOARD_REQUEST_CREATE object { board { islive: true name: 'Review' } }"
                   ).object.board.id
    key = act(control, other, f"type: SESSION_REQUEST_START object {{ session {{ board_id: '{board_id}' }} }}"
              ).object.session.session_key
    async with Conversation(pb, port, token) as talk:
        join = pb.ClientRequest(type=pb.SESSION_REQUEST_JOIN)
        join.object.session.session_key = key
        join.object.session.user_roster.add().user.os_type = pb.OS_TYPE_IOS
        await talk.ask(join, "j1")
        subscribe = pb.ClientRequest(type=pb.BOARD_REQUEST_SUBSCRIBE)
        subscribe.object.session.session_key = key
        await talk.ask(subscribe, "j2")
        for kind in ("MUTE_ALL", "LOCK", "END"):
            act(control, other, f"type: SESSION_REQUEST_{kind} object {{ session {{ session_key: '{key}' }} }}")
            await talk.collect(0.3)
    return talk.frames, board_id, key


def over_long_polling(port, user, token, pb, requests):
    """Each request posted alone, after the token check; the answers' bodies."""
    answers = []
    check = pb.ClientRequest(type=pb.USER_REQUEST_VERIFY_TOKEN)
    check.params.add(name=pb.USER_REQUEST_READ_SET_COOKIE)
    for sequence, request in enumerate([check] + requests, 1):
        request.sequence = f"lp-{sequence}"
        if request.type == pb.BOARD_REQUEST_SUBSCRIBE:
            request.params.add(name=pb.SUBSCRIBE_REQUEST_NOHANG)
        post = urllib.request.Request(f"http://127.0.0.1:{port}/board", data=request.SerializeToString(),
                                      headers={"Content-Type": "application/x-protobuf",
                                               "Cookie": f"c_user={user}; token={token}"})
        try:
            with urllib.request.urlopen(post, timeout=10) as answer:
                answers.append(answer.read())
        except OSError:
            pass
    return answers


def record_fixture(args, pb, fixture_pb2, path):
    """Records the fixture's traffic into the corpora; the core_requests lines of
    what the web socket received."""
    from google.protobuf import text_format

    fixture = text_format.Parse(open(path).read(), fixture_pb2.ServerFixture())
    account = next((u for u in fixture.users if u.tokens), None)
    if account is None:
        return []
    server = subprocess.Popen(
        [sys.executable, os.path.join(SOURCE, "testing/server/server.py"), "--build", args.build, "--fixture", path,
         "--hold", "1"], stdout=subprocess.PIPE, text=True)
    try:
        port, control = map(int, server.stdout.readline().split()[1:3])
        frames = asyncio.run(over_web_socket(pb, port, account.tokens[0],
                                             requests_of(pb, fixture, account.id, account.tokens[0])))
        polled = over_long_polling(port, account.id, account.tokens[0], pb,
                                   requests_of(pb, fixture, account.id, account.tokens[0]))
        other = next((u.id for u in fixture.users if u.id != account.id), "")
        meeting_frames, board_id, key = asyncio.run(meeting(port, control, account.tokens[0], other, pb))
        joined = asyncio.run(joining(port, control, account.tokens[0], other, pb)) if other else None
    finally:
        server.terminate()
        server.wait()
    names = {account.id: HARNESS_USER}
    names.update(zip([b.id for b in fixture.boards], HARNESS_BOARDS))
    responses = os.path.join(args.corpus, "core_responses")
    whole = b""
    for frame in frames:
        response = renamed(pb.ClientResponse.FromString(frame), names)
        op = ANSWERS if response.code != pb.RESPONSE_SUBSCRIPTION_DATA and response.sequence.isdigit() else ARRIVES
        one = record(op, response.SerializeToString())
        whole += one
        write(responses, one)
    write(responses, whole)
    requests = os.path.join(args.corpus, "core_requests")
    received = as_lines(pb, frames, names)
    write(requests, "\n".join(received + reads_of("$1") + reads_of("$2") + reads_of("$0") +
                                     reads_of("$3")).encode())
    lines = [json.dumps({"type": "START_MEET", "data": {}})]
    lines += as_lines(pb, meeting_frames, names)
    lines += meeting_reads(board_id, key)
    write(requests, "\n".join(lines).encode())
    # Every request of the meeting's table, asked of the meeting that runs.
    meet_types = [t for relative, t in request_seeds.table_types() if relative.startswith("core/meet/")]
    write(requests, "\n".join(lines[:-2] + [json.dumps({"type": t, "object_id": board_id, "data": {"meet_key": key}})
                                           for t in meet_types] + ["!a0", "!f0"]).encode())
    if joined:
        frames, board_id, key = joined
        write(requests, "\n".join([json.dumps({"type": "JOIN_MEET", "data": {"meet_key": key}})] +
                                  as_lines(pb, frames, names) + meeting_reads(board_id, key)).encode())
    write(os.path.join(args.corpus, "long_polling"),
          b"".join(record(EXCHANGE_ANSWERED, renamed(pb.ClientResponse.FromString(a), names).SerializeToString())
                   for a in polled))
    return received


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    sys.path[:0] = [os.path.join(args.build, "proto", "python"), os.path.join(args.build, "testing", "server", "python")]
    import boarddef_pb2 as pb
    import fixture_pb2

    richest = []
    for path in sorted(glob.glob(os.path.join(FIXTURES, "*.textproto"))):
        received = record_fixture(args, pb, fixture_pb2, path)
        print(f"{os.path.basename(path)}: {len(received)} frames recorded")
        richest = max(richest, received, key=lambda lines: sum(map(len, lines)))
    # Every request of the binder's tables on the items of the fixture whose
    # traffic holds the most.
    rows = [row for row in request_seeds.table_types()
            if row[0].startswith(("core/board/", "core/file/", "core/member/", "core/page/", "core/comment/",
                                        "core/signature/", "core/feed/", "core/workflow/"))]
    for text in request_seeds.table_inputs(rows, alone=False):
        write(os.path.join(args.corpus, "core_requests"), ("\n".join(richest) + "\n" + text).encode())


if __name__ == "__main__":
    main()
