#!/usr/bin/python3
"""Records what the protocol test server sends a signed-in client, as seeds of
the core_responses harness.

Signs in to a fresh test server on its default fixture by token, subscribes to
the user and both binders, changes the first binder a little, and writes each
web-socket frame the server sent as one record of the harness's input (a
push, or the answer to the request of that sequence) into the corpus folder.

  record_traffic.py --build BUILD_DIR --out fuzz/corpus/core_responses
"""
import argparse
import asyncio
import hashlib
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TOKEN = "fixture-token-ada-0001"
USER = "U0000000000000000000001"
BOARDS = ["B0000000000000000000001", "B0000000000000000000002"]

# The harness's operations (CoreResponses_fuzz.cpp).
ARRIVES, ANSWERS = 0, 2


def record(op, payload):
    return struct.pack("<BH", op, len(payload)) + payload


async def talk(port, pb):
    import websockets

    frames = []
    async with websockets.connect(f"ws://127.0.0.1:{port}/board?access_token={TOKEN}", compression="deflate") as ws:
        sequence = 0

        async def send(request):
            nonlocal sequence
            sequence += 1
            request.sequence = str(sequence)
            await ws.send(request.SerializeToString())

        async def collect(seconds):
            while True:
                try:
                    frame = await asyncio.wait_for(ws.recv(), seconds)
                except asyncio.TimeoutError:
                    return
                frames.append(frame)

        await collect(1)
        request = pb.ClientRequest(type=pb.USER_REQUEST_SUBSCRIBE)
        request.object.user.id = USER
        await send(request)
        for board in BOARDS:
            request = pb.ClientRequest(type=pb.BOARD_REQUEST_SUBSCRIBE)
            request.object.board.id = board
            await send(request)
        await collect(1)
        request = pb.ClientRequest(type=pb.BOARD_REQUEST_UPDATE)
        request.object.board.id = BOARDS[0]
        request.object.board.name = "Renamed"
        await send(request)
        request = pb.ClientRequest(type=pb.BOARD_REQUEST_CREATE_TODO)
        request.object.board.id = BOARDS[0]
        request.object.board.todos.add(name="Oil the gears", client_uuid="c0ffee00-0000-0000-0000-000000000001")
        await send(request)
        await collect(1)
    return frames


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    sys.path[:0] = [os.path.join(args.build, "proto", "python")]
    import boarddef_pb2 as pb

    server = subprocess.Popen(
        [sys.executable, os.path.join(SOURCE, "testing/server/server.py"), "--build", args.build],
        stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        frames = asyncio.run(talk(port, pb))
    finally:
        server.terminate()
        server.wait()
    os.makedirs(args.out, exist_ok=True)
    whole = b""
    for frame in frames:
        response = pb.ClientResponse.FromString(frame)
        op = ANSWERS if response.code != pb.RESPONSE_SUBSCRIPTION_DATA and response.sequence.isdigit() else ARRIVES
        one = record(op, frame)
        whole += one
        with open(os.path.join(args.out, hashlib.sha1(one).hexdigest()), "wb") as out:
            out.write(one)
    with open(os.path.join(args.out, hashlib.sha1(whole).hexdigest()), "wb") as out:
        out.write(whole)
    print(f"{len(frames)} frames recorded")


if __name__ == "__main__":
    main()
