"""Large boards made on demand: a generator in place of a fixture file of many
megabytes, for the tests and benchmarks that need a board of real size.

  POST /boards/large {"id": "...", "owner": "<user id>", "todos": n, "feeds": n,
                      "files": n, "folders": n, "teams": n}
      adds the generated board to the state (replacing one with that id) and to
      the owner's boards, as a fixture board is: a client subscribing below its
      revision gets it whole. Answers {"id": ..., "revision": ...}.

Run as a program it prints the board in protobuf text format, for a look at
what the tests get:

  python3 testing/server/boards.py --build build --todos 10 --feeds 5
"""
import argparse
import os
import sys

# Every record of a generated board was made at this time (ms) or a little after.
BASE_TIME = 1_700_000_000_000


def large_board(pb, board_id, owner_id, todos=10_000, feeds=5_000, files=2_000, folders=20, teams=3):
    """The board: the owner and `teams` teams as members, `todos` to-dos in
    order, `files` files spread over `folders` folders, and `feeds` feeds, one
    per to-do made first (newest last) and then board feeds. Sequences rise in
    every list, as the server numbers records."""
    board = pb.Board(id=board_id, name="Large board", description="generated", revision=1)
    sequence = iter(range(1, 1 << 62))
    owner = board.users.add(status=pb.BOARD_MEMBER, type=pb.BOARD_OWNER, sequence=next(sequence))
    owner.user.id = owner_id
    for t in range(teams):
        member = board.users.add(status=pb.BOARD_MEMBER, type=pb.BOARD_READ_WRITE, sequence=next(sequence))
        member.group.id = f"{board_id}-team-{t + 1}"
        member.group.type = pb.GROUP_TYPE_TEAM
        member.group.name = f"Team {t + 1}"
    todo_sequences = []
    for i in range(todos):
        todo = board.todos.add(
            sequence=next(sequence),
            name=f"To-do {i + 1}",
            order_number=str(i + 1),
            is_completed=i % 7 == 0,
            created_time=BASE_TIME + i,
        )
        todo.creator.user.id = owner_id
        todo_sequences.append(todo.sequence)
    per_folder = -(-files // folders) if folders else 0
    made = 0
    for f in range(folders):
        folder = board.folders.add(sequence=next(sequence), name=f"Folder {f + 1}", created_time=BASE_TIME)
        for _ in range(min(per_folder, files - made)):
            made += 1
            folder.files.add(
                sequence=next(sequence), name=f"File {made}", order_number=str(made), created_time=BASE_TIME + made
            )
    for i in range(feeds):
        feed = board.feeds.add(sequence=next(sequence), created_time=BASE_TIME + i, timestamp=BASE_TIME + i)
        feed.actor.id = owner_id
        if i < len(todo_sequences):
            feed.type = pb.FEED_TODO_CREATE
            feed.board.todos.add(sequence=todo_sequences[i])
        else:
            feed.type = pb.FEED_BOARD_COMMENT
    return board


def route(control_app):
    control_app.router.add_post("/boards/large", add_large_board)


async def add_large_board(request):
    from aiohttp import web

    import boarddef_pb2 as pb
    from control import json_body  # control imports the handlers, which import this module

    body = await json_body(request)
    state = request.app["hub"].state
    board_id, owner_id = body.get("id", ""), body.get("owner", "")
    if not board_id or owner_id not in state.users:
        raise web.HTTPBadRequest(text="a board id and a known owner are expected\n")
    counts = {k: int(body[k]) for k in ("todos", "feeds", "files", "folders", "teams") if k in body}
    if any(v < 0 or v > 1_000_000 for v in counts.values()):
        raise web.HTTPBadRequest(text="counts from 0 to 1000000\n")
    board = large_board(pb, board_id, owner_id, **counts)
    state.revision += 1
    board.revision = state.revision
    state.boards[board_id] = board
    state.base[("board", board_id)] = board.revision
    owner = state.users[owner_id]
    if not any(entry.board.id == board_id for entry in owner.boards):
        entry = owner.boards.add(status=pb.BOARD_MEMBER, type=pb.BOARD_OWNER, revision=board.revision)
        entry.board.id = board_id
        entry.board.name = board.name
        entry.sequence = max((e.sequence for e in owner.boards), default=0) + 1
    return web.json_response({"id": board_id, "revision": board.revision})


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    for name, default in (("todos", 10), ("feeds", 5), ("files", 4), ("folders", 2), ("teams", 1)):
        parser.add_argument("--" + name, type=int, default=default)
    args = parser.parse_args()
    sys.path[:0] = [os.path.join(args.build, "proto", "python")]
    import boarddef_pb2 as pb
    from google.protobuf import text_format

    counts = {k: getattr(args, k) for k in ("todos", "feeds", "files", "folders", "teams")}
    print(text_format.MessageToString(large_board(pb, "B-large", "U-owner", **counts)), end="")


if __name__ == "__main__":
    main()
