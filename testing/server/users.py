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


def main(argv):
    parser = argparse.ArgumentParser(description="Writes a fixture of one account with many boards.")
    parser.add_argument("--build", help="the build folder whose generated modules are imported")
    parser.add_argument("--boards", type=int, default=5000)
    parser.add_argument("--out", help="the fixture file to write; standard output when absent")
    args = parser.parse_args(argv)
    if args.build:
        sys.path[:0] = [os.path.join(args.build, "proto", "python"),
                        os.path.join(args.build, "testing", "server", "python")]
    from google.protobuf import text_format
    import boarddef_pb2
    import fixture_pb2

    text = text_format.MessageToString(generate(args.boards, boarddef_pb2, fixture_pb2))
    if args.out:
        with open(args.out, "w", encoding="utf-8") as out:
            out.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
