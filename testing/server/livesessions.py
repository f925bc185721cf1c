"""Live meetings: one session per live board, kept while it runs.

A session holds its rosters (each with a sequence and the revision of its last
change), the page switch, the laser pointer, the audio and desktop-share
conferences, desktop-share and recording states and the lock. Every change
takes the session's next revision and is pushed (code 1000) to the web sockets
that follow the board as the session's changed parts (a board change, such as
the desktop share's page, goes first as a board push). A changed roster goes
whole, at the new revision, with the requestor_id of that change only. A
participant's roster id is the session id of its connection; after a
reconnect it is found by its user id.

meetings.py's start (2100) and join (2120) add the participant (the first one
hosts and presents) and answer the whole session; leave (2130) deletes the
roster, end (2110) the session.

  SESSION_REQUEST_KEEP_ALIVE (2150)    200 with {session_key, updated_time}; 404 with the key and
                                       is_deleted once the session ended, 404 with the key alone
                                       once the sender's roster left or was removed
  SESSION_REQUEST_SWITCH_PAGE (2185)   the presenter's page switch (403 for others)
  SESSION_REQUEST_INVITE (2140)        answered; invitees stay board members outside the meeting
  BOARD_PUBLISH_ACTION (3000)          laser pointer, page switch (0 stops sharing), the sender's
                                       or another's roster audio, video and tag (requestor_id
                                       kept), desktop-share, video and recording states
  SESSION_REQUEST_START_DESKTOPSHARE (2186)
                                       the page sent becomes a board page with a sequence (pushed
                                       with the board), the desktop-share conference starts with
                                       the page's state; the answer carries the page
  SESSION_REQUEST_MUTE, _UNMUTE (2182, 2183), _MUTE_ALL (2184)
                                       the rosters named (all others for 2184) muted or unmuted,
                                       the sender's roster id as requestor_id
  SESSION_REQUEST_RECLAIM_HOST (2175), _SET_PRESENTER (2180), _SET_HOST (2181)
                                       the role moves to the sender (2175) or the roster named
  SESSION_REQUEST_REMOVE_ROSTER (2193) the roster named is deleted
  SESSION_REQUEST_LOCK, _UNLOCK (2194, 2195)
  BOARD_REQUEST_CREATE_WAITING_USER (3410), _UPDATE_ (3420), _DELETE_ (3430)
                                       the board's waiting users, pushed with the board: a new one
                                       (the sender, pending) numbered, one changed or deleted by
                                       its sequence
  A request naming a session the server does not hold, or an ended one, gets 404.

HTTP: GET /board/{board}/{user id}/{resource}?key=, a participant's picture for whoever names
the board's live session key (else 403); GET /user/contact/{contact}/{resource}, a contact's
picture for a signed-in user; both served from what the server keeps at that path, counted
with the other user downloads (users.py). POST /user/log, a meeting-log file: kept (its bytes shown by GET /live/logs), unless
"POST /live/logs" said to refuse it (500), to drop the connection once it is read, to
drop it before reading anything, or to hold its answer (once read) until "POST /live/logs/release".

Control (on the control port):
  POST /live/act  {"user_id", "request": "<ClientRequest text>"}: the request served as sent
                  by a second participant of that user (its roster id "R-<user id>", a guest's
                  "R-guest" without user id), recorded and under the rules like any other;
                  answers {"response": "<ClientResponse text>"}
  POST /live/push {"session": "<ActionObject text>"}: merged into the session of its key
                  (rosters by id) and pushed; answers {"revision": n}
  POST /live/end  {"session_key", "push": true}: the session ends, pushed unless "push" is false
  POST /live/expire {"session_key"}: the session expires, pushed
  POST /live/kick {"session_key", "roster_id" or "user_id", "push": true}: the roster leaves
  GET  /live/session?key=: the session in text format
  POST /live/logs {"mode": "refuse"|"drop"|"drop_at_once"|"hold", "times": n}: how the next n
                  log uploads (0 = all) are served; GET /live/logs: {"logs": [{"ms", "body",
                  "served"}]} for every log upload, oldest first; DELETE /live/logs forgets both
                  and answers the held uploads; POST /live/logs/release answers the held uploads
"""
import asyncio
import itertools
import time
from dataclasses import dataclass

from aiohttp import web
from google.protobuf import text_format

import boarddef_pb2 as pb
import control
import meetings
import polling
import protocol
import resources
import users
from auth import Identity
from hub import Peer
from protocol import answer, parse_text, stamp

_sequences = itertools.count(5001)


def _now():
    return int(time.time() * 1000) + protocol.clock_offset_ms


def _sessions(state):
    """Board id -> the ActionObject of its live session."""
    if not hasattr(state, "live_sessions"):
        state.live_sessions = {}
    return state.live_sessions


def session_of_key(state, key):
    return next((s for s in _sessions(state).values() if key and s.session_key == key), None)


def _live_roster(session, peer):
    """The sender's live roster: by its connection's session id, else by its user id."""
    live = [r for r in session.user_roster if not r.is_deleted]
    found = next((r for r in live if peer.session_id and r.id == peer.session_id), None)
    return found or next((r for r in live if peer.user_id and r.user.id == peer.user_id), None)


def _roster(session, roster_id):
    return next((r for r in session.user_roster if roster_id and r.id == roster_id), None)


def _change(hub, session, update, board=None):
    """Applies update (rosters by id, the rest merged) to the session under its next
    revision and pushes it, with board's change when given."""
    revision = session.revision + 1
    update.board_id, update.session_key = session.board_id, session.session_key
    update.previous_revision, update.revision = session.revision, revision
    update.timestamp = update.updated_time = _now()
    for entry in update.user_roster:
        kept = _roster(session, entry.id)
        if kept is None:
            kept = session.user_roster.add()
            kept.CopyFrom(entry)
            kept.sequence = kept.sequence or next(_sequences)
        else:
            kept.MergeFrom(entry)
        kept.revision = revision
        # A client takes a roster whole; who asked for a change goes with that change only.
        requestor = entry.requestor_id
        kept.ClearField("requestor_id")
        entry.CopyFrom(kept)
        if requestor:
            entry.requestor_id = requestor
    rest = pb.ActionObject()
    rest.CopyFrom(update)
    del rest.user_roster[:]
    session.MergeFrom(rest)
    if board is not None:
        hub.apply(pb.CacheObject(board=board))
    # The session goes alone, as the client takes it: the board's own pushes carry none.
    for peer in list(hub.peers):
        if session.board_id in peer.subscriptions:
            response = pb.ClientResponse(code=pb.RESPONSE_SUBSCRIPTION_DATA,
                                         sequence=peer.subscriptions[session.board_id])
            response.object.session.CopyFrom(update)
            peer.deliver(stamp(response))
    return revision


def _participant(ex, roster_id=None):
    entry = pb.ActionUserRoster(id=roster_id or ex.peer.session_id or "", created_time=_now())
    user = ex.state.users.get(ex.peer.user_id) if ex.peer.user_id else None
    if user is not None:
        entry.user.id, entry.user.email, entry.user.name = user.id, user.email, user.name
    elif ex.peer.user_id:
        entry.user.id = ex.peer.user_id
    return entry


# ---- Hooks of meetings.py ----

def joined(ex, key, board_id, response):
    """A start or join of the session key on board_id: the sender takes part (the
    first participant hosts and presents), and the answer carries the whole session."""
    sessions = _sessions(ex.state)
    session = sessions.get(board_id)
    if session is None or session.session_key != key or session.is_deleted:
        now = _now()
        session = sessions[board_id] = pb.ActionObject(board_id=board_id, session_key=key, created_time=now,
                                                       start_time=now)
    if _live_roster(session, ex.peer) is None:
        entry = _participant(ex)
        sent = ex.request.object.session.user_roster
        if sent and sent[0].user.name:
            entry.user.name = sent[0].user.name  # the name a join asks for
        anyone = any(not r.is_deleted for r in session.user_roster)
        entry.is_host = entry.is_presenter = not anyone
        update = pb.ActionObject()
        update.user_roster.add().CopyFrom(entry)
        _change(ex.dispatcher.hub, session, update)
    response.object.session.CopyFrom(session)


def left(ex, key):
    """A leave deletes the sender's roster, an end the whole session."""
    session = session_of_key(ex.state, key)
    if session is None or session.is_deleted:
        return
    if ex.request.type == pb.SESSION_REQUEST_END:
        _change(ex.dispatcher.hub, session, pb.ActionObject(is_deleted=True))
        return
    mine = _live_roster(session, ex.peer)
    if mine is not None:
        update = pb.ActionObject()
        update.user_roster.add(id=mine.id, is_deleted=True)
        _change(ex.dispatcher.hub, session, update)


# ---- Requests ----

def _running(handler):
    """The handler runs for a held session that has not ended, else 404."""

    async def checked(ex):
        session = session_of_key(ex.state, ex.request.object.session.session_key)
        if session is None or session.is_deleted:
            return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such meeting")
        return await handler(ex, session)

    return checked


async def keep_alive(ex):
    key = ex.request.object.session.session_key
    session = session_of_key(ex.state, key)
    if session is None or session.is_deleted:
        response = answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "meeting ended")
        response.object.session.session_key, response.object.session.is_deleted = key, True
        return response
    if _live_roster(session, ex.peer) is None:
        response = answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "not in the meeting")
        response.object.session.session_key = key
        return response
    response = answer(ex.request)
    response.object.session.session_key, response.object.session.updated_time = key, _now()
    return response


@_running
async def switch_page(ex, session):
    mine = _live_roster(session, ex.peer)
    if mine is None or not mine.is_presenter:
        return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "only the presenter switches pages")
    update = pb.ActionObject()
    update.page_switch.CopyFrom(ex.request.object.session.page_switch)
    _change(ex.dispatcher.hub, session, update)
    return answer(ex.request)


@_running
async def invite(ex, session):
    return answer(ex.request)


@_running
async def publish(ex, session):
    sent = ex.request.object.session
    mine = _live_roster(session, ex.peer)
    update = pb.ActionObject()
    for name in ("laser_pointer", "page_switch"):
        if sent.HasField(name):
            getattr(update, name).CopyFrom(getattr(sent, name))
    for entry in sent.user_roster:
        target = _roster(session, entry.id) if entry.id else mine
        if target is None or target.is_deleted:
            return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such roster")
        changed = update.user_roster.add()
        changed.CopyFrom(entry)
        changed.id = target.id
    for name in ("ds_state", "video_state", "recording_state"):
        for state in getattr(sent, name):
            added = getattr(update, name).add()
            added.CopyFrom(state)
            added.sequence = added.sequence or next(_sequences)
    _change(ex.dispatcher.hub, session, update)
    return answer(ex.request)


@_running
async def start_desktop_share(ex, session):
    board = ex.state.boards.get(session.board_id)
    if board is None or not ex.request.object.board.pages:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "no page to share")
    page = pb.BoardPage()
    page.CopyFrom(ex.request.object.board.pages[0])
    page.sequence = next(_sequences)
    pages = pb.Board(id=session.board_id)
    pages.pages.add().CopyFrom(page)
    update = pb.ActionObject()
    update.ds_conf.conf_id = "ds-" + session.session_key
    update.ds_conf.server_addr = "127.0.0.1"
    update.ds_conf.token = "ds-token-" + session.session_key
    update.ds_state.add(id=str(page.sequence), page_sequence=page.sequence, status=pb.DS_STARTED,
                        sequence=next(_sequences))
    _change(ex.dispatcher.hub, session, update, board=pages)
    response = answer(ex.request)
    response.object.board.id = session.board_id
    response.object.board.pages.add(sequence=page.sequence, client_uuid=page.client_uuid)
    return response


def _named(ex, session):
    """The live rosters the request names, or None when one is unknown."""
    named = []
    for entry in ex.request.object.session.user_roster:
        roster = _roster(session, entry.id)
        if roster is None or roster.is_deleted:
            return None
        named.append(roster)
    return named


@_running
async def mute(ex, session):
    mine = _live_roster(session, ex.peer)
    if ex.request.type == pb.SESSION_REQUEST_MUTE_ALL:
        named = [r for r in session.user_roster if not r.is_deleted and r is not mine]
    else:
        named = _named(ex, session)
    if named is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such roster")
    muted = ex.request.type != pb.SESSION_REQUEST_UNMUTE
    update = pb.ActionObject()
    for roster in named:
        entry = update.user_roster.add(id=roster.id, requestor_id=mine.id if mine else "")
        entry.audio_status.is_in_session = roster.audio_status.is_in_session
        entry.audio_status.is_mute = muted
    _change(ex.dispatcher.hub, session, update)
    return answer(ex.request)


_ROLES = {
    pb.SESSION_REQUEST_SET_PRESENTER: "is_presenter",
    pb.SESSION_REQUEST_SET_HOST: "is_host",
    pb.SESSION_REQUEST_RECLAIM_HOST: "is_host",
}


@_running
async def set_role(ex, session):
    role = _ROLES[ex.request.type]
    if ex.request.type == pb.SESSION_REQUEST_RECLAIM_HOST:
        named = [_live_roster(session, ex.peer)]
        named = None if named[0] is None else named
    else:
        named = _named(ex, session)
    if not named:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such roster")
    update = pb.ActionObject()
    for roster in session.user_roster:
        if roster.is_deleted:
            continue
        chosen = roster.id == named[0].id
        if chosen or getattr(roster, role):
            setattr(update.user_roster.add(id=roster.id), role, chosen)
    _change(ex.dispatcher.hub, session, update)
    return answer(ex.request)


@_running
async def remove_roster(ex, session):
    named = _named(ex, session)
    if not named:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such roster")
    update = pb.ActionObject()
    for roster in named:
        update.user_roster.add(id=roster.id, is_deleted=True)
    _change(ex.dispatcher.hub, session, update)
    return answer(ex.request)


@_running
async def lock(ex, session):
    _change(ex.dispatcher.hub, session, pb.ActionObject(is_locked=ex.request.type == pb.SESSION_REQUEST_LOCK))
    return answer(ex.request)


def _waiting_change(ex, entry):
    change = pb.CacheObject()
    change.board.id = ex.request.object.session.board_id or _board_of_key(ex)
    change.board.waiting_users.add().CopyFrom(entry)
    ex.dispatcher.hub.apply(change)


def _board_of_key(ex):
    session = session_of_key(ex.state, ex.request.object.session.session_key)
    if session is not None:
        return session.board_id
    # A personal room's key names its board before any session runs.
    return meetings.board_of_key(ex.state, ex.request.object.session.session_key)


def _waiting(board, sequence):
    return next((w for w in board.waiting_users if sequence and w.sequence == sequence and not w.is_deleted), None)


async def waiting_user(ex):
    board = ex.state.boards.get(_board_of_key(ex) or "")
    if board is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such meeting")
    sent = ex.request.object.board.waiting_users
    if ex.request.type == pb.BOARD_REQUEST_CREATE_WAITING_USER:
        entry = _participant(ex, ex.peer.session_id)
        if sent and sent[0].user.name:
            entry.user.name = sent[0].user.name
        entry.sequence = next(_sequences)
        entry.waiting_room_status = pb.BOARD_WAITING_ROOM_STATUS_PENDING
        _waiting_change(ex, entry)
        response = answer(ex.request)
        response.object.board.id = board.id
        response.object.board.waiting_users.add(sequence=entry.sequence)
        return response
    kept = _waiting(board, sent[0].sequence if sent else 0)
    if kept is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such waiting user")
    entry = pb.ActionUserRoster(id=kept.id, sequence=kept.sequence)
    if ex.request.type == pb.BOARD_REQUEST_DELETE_WAITING_USER:
        entry.is_deleted = True
    else:
        entry.waiting_room_status = sent[0].waiting_room_status
    _waiting_change(ex, entry)
    return answer(ex.request)


# Rows for HANDLERS of handlers.py.
ROWS = {
    pb.SESSION_REQUEST_KEEP_ALIVE: keep_alive,
    pb.SESSION_REQUEST_SWITCH_PAGE: switch_page,
    pb.SESSION_REQUEST_INVITE: invite,
    pb.BOARD_PUBLISH_ACTION: publish,
    pb.SESSION_REQUEST_START_DESKTOPSHARE: start_desktop_share,
    pb.SESSION_REQUEST_MUTE: mute,
    pb.SESSION_REQUEST_UNMUTE: mute,
    pb.SESSION_REQUEST_MUTE_ALL: mute,
    pb.SESSION_REQUEST_RECLAIM_HOST: set_role,
    pb.SESSION_REQUEST_SET_PRESENTER: set_role,
    pb.SESSION_REQUEST_SET_HOST: set_role,
    pb.SESSION_REQUEST_REMOVE_ROSTER: remove_roster,
    pb.SESSION_REQUEST_LOCK: lock,
    pb.SESSION_REQUEST_UNLOCK: lock,
    pb.BOARD_REQUEST_CREATE_WAITING_USER: waiting_user,
    pb.BOARD_REQUEST_UPDATE_WAITING_USER: waiting_user,
    pb.BOARD_REQUEST_DELETE_WAITING_USER: waiting_user,
}


# ---- Control ----

def _text(message):
    return text_format.MessageToString(message)


async def _parsed(request, message_type, key):
    body = await control.json_body(request)
    try:
        return body, parse_text(message_type, body.get(key, ""))
    except text_format.ParseError as error:
        raise web.HTTPBadRequest(text=f"{error}\n")


def _held(request, key):
    session = session_of_key(request.app["hub"].state, key)
    if session is None:
        raise web.HTTPNotFound(text="no such meeting\n")
    return session


async def act(request):
    """Serves the request as sent by a second participant of the user named."""
    body, sent = await _parsed(request, pb.ClientRequest, "request")
    user_id = body.get("user_id") or ""
    peer = Peer("act", Identity(user_id) if user_id else None)
    peer.session_id = "R-" + (user_id or "guest")
    outcome = await request.app["dispatcher"].serve(peer, sent)
    return web.json_response({"response": _text(outcome.response) if outcome.response else ""})


async def push_session(request):
    _, sent = await _parsed(request, pb.ActionObject, "session")
    session = _held(request, sent.session_key)
    return web.json_response({"revision": _change(request.app["hub"], session, sent)})


async def end(request):
    body = await control.json_body(request)
    session = _held(request, body.get("session_key", ""))
    if body.get("push", True):
        _change(request.app["hub"], session, pb.ActionObject(is_deleted=True))
    else:
        session.is_deleted = True
    return web.json_response({})


async def expire(request):
    body = await control.json_body(request)
    _change(request.app["hub"], _held(request, body.get("session_key", "")), pb.ActionObject(is_expired=True))
    return web.json_response({})


async def kick(request):
    body = await control.json_body(request)
    session = _held(request, body.get("session_key", ""))
    roster_id, user_id = body.get("roster_id"), body.get("user_id")
    roster = next((r for r in session.user_roster if not r.is_deleted and
                   ((roster_id and r.id == roster_id) or (user_id and r.user.id == user_id))), None)
    if roster is None:
        raise web.HTTPNotFound(text="no such roster\n")
    if body.get("push", True):
        update = pb.ActionObject()
        update.user_roster.add(id=roster.id, is_deleted=True)
        _change(request.app["hub"], session, update)
    else:
        roster.is_deleted = True
    return web.json_response({"roster_id": roster.id})


async def get_session(request):
    return web.json_response({"session": _text(_held(request, request.query.get("key", "")))})


# ---- Meeting logs ----

@dataclass
class LogRule:
    mode: str = ""  # "refuse", "drop", "drop_at_once" or "hold"
    times: int = 0  # 0: every upload


def _logs(state):
    """The log uploads seen, and how the next are served."""
    if not hasattr(state, "meet_logs"):
        state.meet_logs, state.meet_log_rule, state.held_logs = [], None, []
    return state.meet_logs


def _release_held(state):
    _logs(state)
    for held in state.held_logs:
        if not held.done():
            held.set_result(None)
    state.held_logs.clear()


def _take_log_rule(state):
    rule = state.meet_log_rule
    if rule is None:
        return ""
    if rule.times:
        rule.times -= 1
        if rule.times == 0:
            state.meet_log_rule = None
    return rule.mode


async def upload_log(request):
    state = request.app["state"]
    resources.signed_in(request)
    logs = _logs(state)
    mode = _take_log_rule(state)
    seen = {"ms": int(time.time() * 1000), "body": "", "served": mode or "kept"}
    logs.append(seen)
    if mode == "drop_at_once":
        request.transport.abort()
        return web.Response()  # goes nowhere: the connection is gone
    seen["body"] = (await request.read()).decode("utf-8", "replace")
    if mode == "drop":
        request.transport.abort()
        return web.Response()
    if mode == "refuse":
        return polling.protobuf_response(answer(pb.ClientRequest(), pb.RESPONSE_ERROR_FAILED, "refused"), 500)
    if mode == "hold":
        held = asyncio.get_running_loop().create_future()
        state.held_logs.append(held)
        await held
    return polling.protobuf_response(answer(pb.ClientRequest()), 200)


async def set_logs(request):
    body = await control.json_body(request)
    mode, times = body.get("mode", ""), body.get("times", 0)
    if mode not in ("refuse", "drop", "drop_at_once", "hold") or not isinstance(times, int):
        raise web.HTTPBadRequest(text='"mode" is "refuse", "drop", "drop_at_once" or "hold"; "times" a number\n')
    _logs(request.app["hub"].state)
    request.app["hub"].state.meet_log_rule = LogRule(mode, times)
    return web.json_response({})


async def get_logs(request):
    return web.json_response({"logs": _logs(request.app["hub"].state)})


async def clear_logs(request):
    state = request.app["hub"].state
    _logs(state).clear()
    state.meet_log_rule = None
    _release_held(state)
    return web.json_response({})


async def release_logs(request):
    _release_held(request.app["hub"].state)
    return web.json_response({})


# ---- Pictures ----

async def participant_picture(request):
    session = session_of_key(request.app["state"], request.query.get("key", ""))
    if session is None or session.board_id != request.match_info["board"]:
        raise web.HTTPForbidden(text="no live session of the board with that key\n")
    return await users.serve_file(request)


async def contact_picture(request):
    resources.signed_in(request)
    return await users.serve_file(request)


def route(app, control_app):
    """Before the raw transfers, whose "/user/{tail}" and "/board/{tail}" would take these paths."""
    app.router.add_post("/user/log", upload_log)
    app.router.add_get(r"/board/{board}/{user:U\w+}/{resource:\d+}", participant_picture)
    app.router.add_get(r"/user/contact/{contact:\d+}/{resource:\d+}", contact_picture)
    control_app.router.add_post("/live/logs", set_logs)
    control_app.router.add_get("/live/logs", get_logs)
    control_app.router.add_delete("/live/logs", clear_logs)
    control_app.router.add_post("/live/logs/release", release_logs)
    control_app.router.add_post("/live/act", act)
    control_app.router.add_post("/live/push", push_session)
    control_app.router.add_post("/live/end", end)
    control_app.router.add_post("/live/expire", expire)
    control_app.router.add_post("/live/kick", kick)
    control_app.router.add_get("/live/session", get_session)
