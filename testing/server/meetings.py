"""Meetings: live boards, their sessions, scheduled meetings and personal rooms,
and boards read through a view token. Each answer carries what the client reads
of it; refusals and held answers come from the control's rules ("POST /rules"
with "code" or "delay_ms"). Boards shared through view tokens come by
"POST /push".

  BOARD_REQUEST_CREATE (2000)          a new board (live or not) owned by the user: the user's
                                       entry is pushed first, then the answer names {id, name}
  SESSION_REQUEST_START (2100)         a session on the board named, or the meeting of the key;
                                       answered {board_id, session_key}
                                       with original_board_id naming another board the server holds,
                                       the meeting is recorded there: a session entry (sequence, the
                                       live board and key) and its FEED_SESSION_START activity, pushed
  SESSION_REQUEST_JOIN (2120)          the session of the key, answered as a start
                                       (livesessions.py adds the participant and answers the session)
  SESSION_REQUEST_LEAVE (2130),
  SESSION_REQUEST_END (2110)           answered with the session key; an end marks the session of
                                       a board where the meeting is recorded deleted, pushed
  SESSION_REQUEST_SCHEDULE (2190)      a new meeting board with a session key: {board id} and the session;
                                       the board is live and its first session holds the key, scheduled
  WEBAPP_REQUEST_READ (6010)           the application's configuration: its web app with the tags of
                                       APP_TAGS (one of them deleted)
  SESSION_REQUEST_CREATE_PERSONAL_ROOM (2192)
                                       the user's personal room: a live board with is_personal_room whose
                                       first session holds a new key; the user's personal_rooms entry is
                                       pushed first, then the answer names the board and its session
  BOARD_REQUEST_SUBSCRIBE (2015) by session key, through subscribe_session: the meeting's whole board
                                       and its session
  BOARD_REQUEST_UPDATE (2020) of a personal room, through update_room: applied, answered with the board id
  BOARD_REQUEST_READ (2010)            with BOARD_REQUEST_VIEW_TOKEN: the board holding that view token;
                                       else by session key: the meeting's board and its session
  BOARD_REQUEST_VIEW (2011)            with BOARD_REQUEST_VIEW_TOKEN: the board holding that view token,
                                       its id and members (an invited member names the invitee)
  BOARD_REQUEST_COPY_PAGE_GROUP (2244, through sharing.py) a file of a board read through a view token (the source board in
                                       object.user.boards, the file in page_groups or at the end of a folder
                                       chain) copied to the top of object.board; the answer names the copy

HTTP: POST /crashreport/{name}, a crash report kept among the uploads under
its path as sent (still escaped), so that a test sees how the name was written;
the control's "/transfers" rule applies (its "status" refuses the report after
keeping it).
"""
import hashlib
import itertools
import uuid

import boarddef_pb2 as pb
import livesessions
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


def _new_board(ex, sent, meet_key=None, room=False):
    """A board owned by the signed-in user, made from what the client sent; the
    user's entry reaches the client before the answer does. With meet_key it is
    a live meeting whose first session holds that key; with room, the user's
    personal room."""
    board = pb.Board()
    board.CopyFrom(sent)
    board.id = "MB" + uuid.uuid4().hex[:20].upper()
    if meet_key:
        board.islive = True
        if room:
            board.is_personal_room = True
        first = board.sessions[0] if board.sessions else board.sessions.add()
        first.sequence = first.sequence or 1
        first.session.session_key = meet_key
        first.session.board_id = board.id
        if not room:
            first.session.session_status = pb.SESSION_SCHEDULED
        _sessions(ex.state)[meet_key] = board.id
    owner = board.users.add(sequence=1, type=pb.BOARD_OWNER, status=pb.BOARD_MEMBER)
    owner.user.id = ex.peer.user_id or ""
    user = ex.state.users.get(ex.peer.user_id)
    if user is not None:
        # A board's member entries carry the member's names, as the meeting
        # rows' "Host:" line reads them.
        for field in ("name", "first_name", "last_name", "email"):
            if user.HasField(field):
                setattr(owner.user, field, getattr(user, field))
    change = pb.CacheObject()
    change.board.CopyFrom(board)
    ex.dispatcher.hub.apply(change)
    if user is not None:
        entry = pb.CacheObject()
        entry.user.id = ex.peer.user_id
        listed = entry.user.personal_rooms if room else entry.user.boards
        added = listed.add()
        added.sequence = max([b.sequence for b in user.boards] + [b.sequence for b in user.personal_rooms] +
                             [999]) + 1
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


def _recorded(state):
    """Session key -> (board id, session sequence) of the board where the meeting is recorded."""
    if not hasattr(state, "recorded_meetings"):
        state.recorded_meetings = {}
    return state.recorded_meetings


def _record_meeting(ex, key, board_id):
    """A meeting started from another board: that board gets a session entry and
    its start activity, pushed together."""
    sent = ex.request.object.session
    original = sent.original_board_id
    if not original or original == board_id or original not in ex.state.boards or key in _recorded(ex.state):
        return
    sequence = next(_numbers) + 500000
    change = pb.CacheObject()
    change.board.id = original
    entry = change.board.sessions.add(sequence=sequence)
    entry.session.board_id, entry.session.session_key, entry.session.topic = board_id, key, sent.topic
    feed = change.board.feeds.add(type=pb.FEED_SESSION_START, sequence=next(_numbers) + 500000)
    feed.board.id = original
    feed.board.sessions.add().CopyFrom(entry)
    ex.dispatcher.hub.apply(change)
    _recorded(ex.state)[key] = (original, sequence)


def _end_recorded(ex, key):
    """The session entry of the board where the meeting is recorded: ended, pushed."""
    recorded = _recorded(ex.state).pop(key, None)
    if recorded is None:
        return
    original, sequence = recorded
    change = pb.CacheObject()
    change.board.id = original
    entry = change.board.sessions.add(sequence=sequence)
    entry.session.session_key, entry.session.is_deleted = key, True
    ex.dispatcher.hub.apply(change)
    # The stored board keeps one entry per session, as the client does.
    stored = ex.state.boards[original].sessions
    kept = [s for s in stored if s.sequence != sequence]
    merged = pb.BoardSession()
    for s in stored:
        if s.sequence == sequence:
            merged.MergeFrom(s)
    del stored[:]
    stored.extend(kept + [merged])


async def start_session(ex):
    sent = ex.request.object.session
    sessions = _sessions(ex.state)
    key = sent.session_key or str(next(_numbers) + 800000000)
    board_id = sent.board_id or sessions.get(key, "")
    if not board_id:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such meeting")
    sessions[key] = board_id
    _record_meeting(ex, key, board_id)
    response = _session_answer(ex, key, board_id)
    livesessions.joined(ex, key, board_id, response)
    return response


async def join_session(ex):
    key = ex.request.object.session.session_key
    board_id = _sessions(ex.state).get(key)
    if board_id is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such meeting")
    response = _session_answer(ex, key, board_id)
    livesessions.joined(ex, key, board_id, response)
    return response


async def leave_session(ex):
    key = ex.request.object.session.session_key
    livesessions.left(ex, key)
    if ex.request.type == pb.SESSION_REQUEST_END:
        _end_recorded(ex, key)
    return _session_answer(ex, key, _sessions(ex.state).get(key, ""))


def board_of_key(state, key):
    """The board id of the session key, else None."""
    return _sessions(state).get(key)


async def schedule(ex):
    key = str(next(_numbers) + 900000000)
    board = _new_board(ex, ex.request.object.board, key)
    response = _session_answer(ex, key, board.id)
    response.object.board.id = board.id
    return response


async def create_room(ex):
    board = _new_board(ex, ex.request.object.board, str(next(_numbers) + 700000000), room=True)
    response = answer(ex.request)
    response.object.board.id = board.id
    response.object.board.is_personal_room = True
    response.object.board.sessions.extend(board.sessions[:1])
    return response


def _meeting_of(ex):
    """The board of the request's session key, else None."""
    board_id = _sessions(ex.state).get(ex.request.object.session.session_key)
    return ex.state.boards.get(board_id) if board_id else None


def _with_meeting(response, board, key):
    response.object.board.CopyFrom(board)
    response.object.session.session_key = key
    response.object.session.board_id = board.id
    return response


async def subscribe_session(ex):
    board = _meeting_of(ex)
    if board is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such meeting")
    ex.peer.subscriptions[board.id] = ex.request.sequence
    return _with_meeting(answer(ex.request), board, ex.request.object.session.session_key)


def is_room(state, board_id):
    board = state.boards.get(board_id)
    return board is not None and board.is_personal_room


async def update_room(ex):
    change = pb.CacheObject()
    change.board.CopyFrom(ex.request.object.board)
    ex.dispatcher.hub.apply(change)
    response = answer(ex.request)
    response.object.board.id = change.board.id
    return response


def _param(request, name):
    return next((p.string_value for p in request.params if p.name == name), "")


def _viewed(state, token):
    """The board holding the view token, else None."""
    return next((b for b in state.boards.values()
                 if token and any(t.token == token and not t.is_deleted for t in b.view_tokens)), None)


async def read_board(ex):
    token = _param(ex.request, pb.BOARD_REQUEST_VIEW_TOKEN)
    if token:
        board = _viewed(ex.state, token)
        if board is None:
            return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no board of that view token")
        response = answer(ex.request)
        response.object.board.CopyFrom(board)
        return response
    board = _meeting_of(ex)
    if board is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such meeting")
    return _with_meeting(answer(ex.request), board, ex.request.object.session.session_key)


async def view_board(ex):
    """The board holding the view token, with its members, for whoever holds the
    token (signed in or not)."""
    board = _viewed(ex.state, _param(ex.request, pb.BOARD_REQUEST_VIEW_TOKEN))
    if board is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no board of that view token")
    response = answer(ex.request)
    response.object.board.id = board.id
    response.object.board.users.extend(board.users)
    return response


def _innermost(holder):
    """The file named at the end of a folder chain (or at the top), else None."""
    while holder.folders:
        holder = holder.folders[0]
    named = list(getattr(holder, "files", [])) or list(getattr(holder, "page_groups", []))
    return named[0] if named else None


def _files_of(board):
    yield from board.page_groups
    folders = list(board.folders)
    while folders:
        folder = folders.pop()
        yield from folder.files
        folders.extend(folder.folders)


async def copy_file(ex):
    sent = ex.request.object
    source_id = sent.user.boards[0].board.id if sent.user.boards else ""
    source = _viewed(ex.state, _param(ex.request, pb.BOARD_REQUEST_VIEW_TOKEN))
    if source is None or source.id != source_id:
        return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "not a view token of the board")
    named = _innermost(sent.user.boards[0].board)
    original = next((f for f in _files_of(source) if f.sequence == named.sequence), None) if named else None
    if original is None or sent.board.id not in ex.state.boards:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such file or board")
    copy = pb.BoardPageGroup()
    copy.CopyFrom(original)
    copy.sequence = next(_numbers) + 600000
    copy.client_uuid = str(uuid.uuid4())
    change = pb.CacheObject()
    change.board.id = sent.board.id
    change.board.page_groups.append(copy)
    ex.dispatcher.hub.apply(change)
    response = answer(ex.request)
    response.object.board.id = sent.board.id
    response.object.board.page_groups.add(sequence=copy.sequence, client_uuid=copy.client_uuid)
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
    pb.SESSION_REQUEST_CREATE_PERSONAL_ROOM: create_room,
    pb.BOARD_REQUEST_READ: read_board,
    pb.BOARD_REQUEST_VIEW: view_board,
}


async def crash_report(request):
    resources.signed_in(request)
    rule = resources.take_transfer_rule(request.app["state"])
    await resources.stall_if_asked(rule)
    body = await request.read()
    request.app["state"].uploads.append({"path": request.raw_path, "query": request.query_string,
                                         "length": len(body), "md5": hashlib.md5(body).hexdigest(),
                                         "content_type": request.headers.get("Content-Type", "")})
    return resources.upload_answer(rule, answer(pb.ClientRequest()))


def route(app):
    app.router.add_post("/crashreport/{name}", crash_report)
