"""Meetings: live boards, their sessions and scheduled meetings. Each answer
carries what the client reads of it; refusals and held answers come from the
control's rules ("POST /rules" with "code" or "delay_ms"). Fixture:
fixtures/meetings.textproto.

  BOARD_REQUEST_CREATE (2000)          a new board (live or not) owned by the user: the user's
                                       entry is pushed first, then the answer names {id, name}
  SESSION_REQUEST_START (2100)         a session on the board named, or the meeting of the key;
                                       answered {board_id, session_key}
  SESSION_REQUEST_JOIN (2120)          the session of the key, answered as a start
  SESSION_REQUEST_LEAVE (2130),
  SESSION_REQUEST_END (2110)           answered with the session key
  SESSION_REQUEST_SCHEDULE (2190)      a new meeting board with a session key: {board id} and the session
  WEBAPP_REQUEST_READ (6010)           the application's configuration: its web app with the tags of
                                       APP_TAGS (one of them deleted)

HTTP: POST /crashreport/{name}, a crash report kept among the uploads under
its path as sent (still escaped), so that a test sees how the name was written.
"""
import hashlib
import itertools
import uuid

import boarddef_pb2 as pb
import polling
import resources
from protocol import answer

_numbers = itertools.count(1)

# The configuration every application reads: (name, text, deleted).
APP_TAGS = [("theme", "dark", False), ("retired", "x", True), ("locale", "en", False)]


def _sessions(state):
    """Session key -> board id of the meetings the server holds."""
    if not hasattr(state, "meet_sessions"):
        state.meet_sessions = {}
    return state.meet_sessions


def _new_board(ex, sent):
    """A board owned by the signed-in user, made from what the client sent; the
    user's entry reaches the client before the answer does."""
    board = pb.Board()
    board.CopyFrom(sent)
    board.id = "MB" + uuid.uuid4().hex[:20].upper()
    owner = board.users.add(sequence=1, type=pb.BOARD_OWNER, status=pb.BOARD_MEMBER)
    owner.user.id = ex.peer.user_id or ""
    change = pb.CacheObject()
    change.board.CopyFrom(board)
    ex.dispatcher.hub.apply(change)
    user = ex.state.users.get(ex.peer.user_id)
    if user is not None:
        entry = pb.CacheObject()
        entry.user.id = ex.peer.user_id
        added = entry.user.boards.add()
        added.sequence = max([b.sequence for b in user.boards] + [999]) + 1
        added.board.CopyFrom(board)
        added.type = pb.BOARD_OWNER
        added.status = pb.BOARD_MEMBER
        ex.dispatcher.hub.apply(entry)
    return ex.state.boards[board.id]


async def create_board(ex):
    board = _new_board(ex, ex.request.object.board)
    response = answer(ex.request)
    response.object.board.id = board.id
    response.object.board.name = board.name
    return response


def _session_answer(ex, key, board_id):
    response = answer(ex.request)
    response.object.session.session_key = key
    response.object.session.board_id = board_id
    return response


async def start_session(ex):
    sent = ex.request.object.session
    sessions = _sessions(ex.state)
    key = sent.session_key or str(next(_numbers) + 800000000)
    board_id = sent.board_id or sessions.get(key, "")
    if not board_id:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such meeting")
    sessions[key] = board_id
    return _session_answer(ex, key, board_id)


async def join_session(ex):
    key = ex.request.object.session.session_key
    board_id = _sessions(ex.state).get(key)
    if board_id is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such meeting")
    return _session_answer(ex, key, board_id)


async def leave_session(ex):
    key = ex.request.object.session.session_key
    return _session_answer(ex, key, _sessions(ex.state).get(key, ""))


async def schedule(ex):
    board = _new_board(ex, ex.request.object.board)
    key = str(next(_numbers) + 900000000)
    _sessions(ex.state)[key] = board.id
    response = _session_answer(ex, key, board.id)
    response.object.board.id = board.id
    return response


async def read_app(ex):
    response = answer(ex.request)
    webapp = response.object.webapp
    webapp.client_id = ex.request.object.webapp.client_id
    for name, text, deleted in APP_TAGS:
        webapp.tags.add(name=name, string_value=text, is_deleted=deleted)
    return response


ROWS = {
    pb.WEBAPP_REQUEST_READ: read_app,
    pb.BOARD_REQUEST_CREATE: create_board,
    pb.SESSION_REQUEST_START: start_session,
    pb.SESSION_REQUEST_JOIN: join_session,
    pb.SESSION_REQUEST_LEAVE: leave_session,
    pb.SESSION_REQUEST_END: leave_session,
    pb.SESSION_REQUEST_SCHEDULE: schedule,
}


async def crash_report(request):
    resources.signed_in(request)
    body = await request.read()
    request.app["state"].uploads.append({"path": request.raw_path, "query": request.query_string,
                                         "length": len(body), "md5": hashlib.md5(body).hexdigest(),
                                         "content_type": request.headers.get("Content-Type", "")})
    return polling.protobuf_response(answer(pb.ClientRequest()), 200)


def route(app):
    app.router.add_post("/crashreport/{name}", crash_report)
