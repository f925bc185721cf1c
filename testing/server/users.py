"""The signed-in user's own downloads, and a generator of large accounts.

Downloads of a user's pictures: "/user/{sequence}?c_user={id}&token={token}"
(the pair must be a token of that user: a token of someone else, or none, is
401), "/user/initials" and "/user/signature" (any credential of the user). They
serve the fixture's file of that path and are counted by path. The "/transfers"
rule applies to them as to every transfer: "stall" never answers, and a
"status" answers with that HTTP status instead of the file.

Control calls (on the control port):
  GET    /user-downloads   {"downloads": {path: count}}
  DELETE /user-downloads   forgets the counts

As a program it writes a fixture of one account with many boards (every tenth
shared with a team, every fiftieth a meeting, spread over ten categories), to
start the server with for benches and load tries:
  users.py --build BUILD --boards 5000 [--out FILE]
With --timeline the boards are what a tray popup lists: each has unread
feeds (1 to 9), a last comment by one of its three members at a time of its
own (spread over the last days, in no order), and the account signs in by
e-mail with a password (many@example.test, "many-boards-5000"); with
--timeline --bare the boards are unread as well, but hold no members and no
last comment.
"""
import argparse
import collections
import os
import sys

from aiohttp import web


def route(app, control_app):
    """Registered before the generic downloads, which would otherwise take these paths."""
    counts = collections.Counter()
    app["user_downloads"] = control_app["user_downloads"] = counts
    app.router.add_get("/user/initials", download)
    app.router.add_get("/user/signature", download)
    app.router.add_get(r"/user/{sequence:\d+}", picture)
    control_app.router.add_get("/user-downloads", get_downloads)
    control_app.router.add_delete("/user-downloads", clear_downloads)


async def picture(request):
    state, query = request.app["state"], request.query
    user_id = query.get("c_user", "")
    if not user_id or state.user_by_token(query.get("token", ""), user_id) is None:
        raise web.HTTPUnauthorized(text="c_user and token of one user are expected\n")
    return await serve_file(request)


async def download(request):
    import resources

    resources.signed_in(request)
    return await serve_file(request)


async def serve_file(request):
    import resources

    request.app["user_downloads"][request.path] += 1
    rule = resources.take_transfer_rule(request.app["state"])
    await resources.stall_if_asked(rule)
    if rule.status:
        return web.Response(status=rule.status, text=f"status {rule.status} by the transfer rule\n")
    data = request.app["state"].files.get(request.path)
    if data is None:
        raise web.HTTPNotFound()
    return web.Response(body=data, content_type="application/octet-stream")


async def get_downloads(request):
    return web.json_response({"downloads": dict(request.app["user_downloads"])})


async def clear_downloads(request):
    request.app["user_downloads"].clear()
    return web.json_response({})


# The generated account.
BIG_USER_ID = "U0000000000000000005000"
BIG_USER_TOKEN = "fixture-token-many-boards"
BIG_USER_PASSWORD = "many-boards-5000"
# The members beside the account on every board of a timeline fixture.
TIMELINE_MEMBERS = (("U0000000000000000005001", "Kai", "Example"), ("U0000000000000000005002", "Lea", "Sample"))


def generate(board_count, pb, fixture_pb2):
    """A ServerFixture of one account (token BIG_USER_TOKEN) with board_count boards."""
    fixture = fixture_pb2.ServerFixture()
    user = fixture.users.add(id=BIG_USER_ID, name="Many Boards", email="many@example.test", revision=1)
    user.tokens.append(BIG_USER_TOKEN)
    user.groups.add(sequence=1, status=pb.GROUP_MEMBER, revision=1,
                    group=pb.Group(id="G_TEAM_MANY", type=pb.GROUP_TYPE_TEAM, name="Everyone"))
    for number in range(1, 11):
        user.categories.add(sequence=1 + number, name=f"Category {number}", order_number=str(11 - number), revision=1)
    for number in range(1, board_count + 1):
        entry = user.boards.add(sequence=100 + number, status=pb.BOARD_MEMBER, type=pb.BOARD_READ_WRITE,
                                category=2 + number % 10, revision=1)
        entry.board.id = f"B{number:022d}"
        entry.board.name = f"Board {number}"
        if number % 10 == 0:
            entry.is_group = True
            entry.board.users.add(group=pb.Group(id="G_TEAM_MANY"), status=pb.BOARD_MEMBER, sequence=1)
        if number % 50 == 0:
            entry.board.islive = True
            session = entry.board.sessions.add(sequence=1)
            session.session.session_key = f"{number:09d}"
            session.session.session_status = pb.SESSION_SCHEDULED
            session.session.scheduled_end_time = 4102444800000
    return fixture


def add_timeline(fixture, pb, bare=False):
    """Makes every board of a generated account a timeline row: unread feeds,
    a last comment of a member at a time of its own, three members (neither
    comment nor members when bare); and gives the account its password."""
    user = fixture.users[0]
    setattr(user, "pass", BIG_USER_PASSWORD)  # "pass" is a word of Python's
    user.email_verified = True
    members = [(user.id, "Many", "Boards")] + list(TIMELINE_MEMBERS)
    count = len(user.boards)
    base = 1797000000000
    for index, entry in enumerate(user.boards):
        # A permutation of the boards' order (7919 is prime), so that the
        # timeline's sort has work to do.
        stamp = base + ((index * 7919) % count) * 60000
        entry.feed_unread_count = 1 + index % 9
        entry.updated_time = stamp
        if bare:
            continue
        board = entry.board
        for sequence, (member_id, first, last) in enumerate(members, start=2):
            board.users.add(sequence=sequence, type=pb.BOARD_OWNER if sequence == 2 else pb.BOARD_READ_WRITE,
                            user=pb.User(id=member_id, name=f"{first} {last}", first_name=first, last_name=last))
        actor = members[1 + index % 2]
        comment = pb.BoardComment(sequence=20, text=f"Note {index + 1} on {board.name}")
        board.comments.append(comment)
        board.feeds.add(sequence=10, type=pb.FEED_BOARD_COMMENT, timestamp=stamp, created_time=stamp,
                        actor=pb.User(id=actor[0], name=f"{actor[1]} {actor[2]}"), board=pb.Board(comments=[comment]))
    return fixture


def main(argv):
    parser = argparse.ArgumentParser(description="Writes a fixture of one account with many boards.")
    parser.add_argument("--build", help="the build folder whose generated modules are imported")
    parser.add_argument("--boards", type=int, default=5000)
    parser.add_argument("--out", help="the fixture file to write; standard output when absent")
    parser.add_argument("--timeline", action="store_true",
                        help="every board unread, with members and a last comment; the account with a password")
    parser.add_argument("--bare", action="store_true", help="with --timeline: no members and no last comment")
    args = parser.parse_args(argv)
    if args.build:
        sys.path[:0] = [os.path.join(args.build, "proto", "python"),
                        os.path.join(args.build, "testing", "server", "python")]
    from google.protobuf import text_format
    import boarddef_pb2
    import fixture_pb2

    fixture = generate(args.boards, boarddef_pb2, fixture_pb2)
    if args.timeline:
        add_timeline(fixture, boarddef_pb2, args.bare)
    text = text_format.MessageToString(fixture)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as out:
            out.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
