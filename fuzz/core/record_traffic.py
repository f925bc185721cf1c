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
two binders are renamed to the harness's user and binders.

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
import urllib.request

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


async def over_web_socket(port, token, requests):
    import websockets

    frames = []
    async with websockets.connect(f"ws://127.0.0.1:{port}/board?access_token={token}", compression="deflate",
                                  max_size=None) as ws:
        async def collect(seconds):
            while True:
                try:
                    frames.append(await asyncio.wait_for(ws.recv(), seconds))
                except asyncio.TimeoutError:
                    return

        await collect(0.5)
        for sequence, request in enumerate(requests, 1):
            request.sequence = str(sequence)
            await ws.send(request.SerializeToString())
            await collect(0.3)
    return frames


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
    from google.protobuf import text_format

    fixture = text_format.Parse(open(path).read(), fixture_pb2.ServerFixture())
    account = next((u for u in fixture.users if u.tokens), None)
    if account is None:
        return 0
    server = subprocess.Popen(
        [sys.executable, os.path.join(SOURCE, "testing/server/server.py"), "--build", args.build, "--fixture", path,
         "--hold", "1"], stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        frames = asyncio.run(over_web_socket(port, account.tokens[0],
                                             requests_of(pb, fixture, account.id, account.tokens[0])))
        polled = over_long_polling(port, account.id, account.tokens[0], pb,
                                   requests_of(pb, fixture, account.id, account.tokens[0]))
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
    write(os.path.join(args.corpus, "long_polling"),
          b"".join(record(EXCHANGE_ANSWERED, renamed(pb.ClientResponse.FromString(a), names).SerializeToString())
                   for a in polled))
    return len(frames)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    sys.path[:0] = [os.path.join(args.build, "proto", "python"), os.path.join(args.build, "testing", "server", "python")]
    import boarddef_pb2 as pb
    import fixture_pb2

    for path in sorted(glob.glob(os.path.join(FIXTURES, "*.textproto"))):
        print(f"{os.path.basename(path)}: {record_fixture(args, pb, fixture_pb2, path)} frames recorded")


if __name__ == "__main__":
    main()
