"""The signed-in user's binder entries, categories, tags and call logs: each
change is answered 200 and pushed to the user as the real server does, so that
the client sees the change come back. Refusals come from the control's rules
("POST /rules" with "code" and "detail_code"). A request that changes nothing
known (no signed-in user, no such entry, nothing of the above in it) gets a
plain 200 as before. Fixture: fixtures/userboards.textproto.

  USER_REQUEST_UPDATE_USER_BOARD (35)  the entries as sent (mute, level, favourite)
  USER_REQUEST_CATEGORY_ASSIGN (93)    the entry's category; by board id when no sequence
  USER_REQUEST_CATEGORY_RENAME (91)    the category's name
  BOARD_REQUEST_UPDATE (2020)          the board's members (mute) and tags; the user's entry
                                       shows the changed board, its own mute flag left absent
  BOARD_REQUEST_JOIN (2061)            the entry becomes a membership
  BOARD_REQUEST_LEAVE (2062)           the entry is deleted; BOARD_REQUEST_PUSH_NOTIFICATION_OFF
                                       (silent) is only recorded
  BOARD_REQUEST_DELETE (2030)          the entry and the board are deleted
  USER_REQUEST_UPDATE (30)             the user's tags as sent
  USER_REQUEST_UPDATE_CALL_LOG (661)   the user's call logs as sent
"""
import boarddef_pb2 as pb
from protocol import answer


def _user_entry(state, user_id, board_id):
    """The user's entry of that board, or None."""
    user = state.users.get(user_id)
    if user is None:
        return None
    return next((entry for entry in user.boards if entry.board.id == board_id and not entry.is_deleted), None)


def _push_user(ex, fill):
    """Applies and pushes a change of the signed-in user that fill writes into;
    nothing for a client that is not signed in."""
    if ex.peer.user_id not in ex.state.users:
        return
    change = pb.CacheObject()
    change.user.id = ex.peer.user_id
    fill(change.user)
    ex.dispatcher.hub.apply(change)


async def update_user_board(ex):
    sent = ex.request.object.user.boards
    if sent:
        _push_user(ex, lambda user: user.boards.extend(sent))
    return answer(ex.request)


async def assign_category(ex):
    pushed = []
    for sent in ex.request.object.user.boards:
        entry = pb.UserBoard(category=sent.category)
        if sent.sequence:
            entry.sequence = sent.sequence
        else:
            known = _user_entry(ex.state, ex.peer.user_id, sent.board.id)
            if known is None:
                return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such board")
            entry.sequence = known.sequence
        pushed.append(entry)
    if pushed:
        _push_user(ex, lambda user: user.boards.extend(pushed))
    return answer(ex.request)


async def rename_category(ex):
    sent = ex.request.object.user.categories
    if sent:
        _push_user(ex, lambda user: user.categories.extend(sent))
    return answer(ex.request)


def _board_change(ex, fill_entry):
    """The user's entry of the request's board, changed by fill_entry and pushed;
    a plain answer when the user has no entry of that board."""
    entry = _user_entry(ex.state, ex.peer.user_id, ex.request.object.board.id)
    if entry is not None:
        changed = pb.UserBoard(sequence=entry.sequence)
        fill_entry(changed)
        _push_user(ex, lambda user: user.boards.append(changed))
    return answer(ex.request)


async def update_board(ex):
    """Members (their mute flags) and tags; other board changes are only answered."""
    sent = ex.request.object.board
    if not sent.users and not sent.tags:
        return answer(ex.request)

    def fill(changed):
        changed.board.id = sent.id
        changed.board.users.extend(sent.users)
        changed.board.tags.extend(sent.tags)

    return _board_change(ex, fill)


async def join_board(ex):
    return _board_change(ex, lambda changed: setattr(changed, "status", pb.BOARD_MEMBER))


async def leave_board(ex):
    return _board_change(ex, lambda changed: setattr(changed, "is_deleted", True))


async def delete_board(ex):
    board = ex.state.boards.get(ex.request.object.board.id)
    if board is not None:
        board.is_deleted = True
    return _board_change(ex, lambda changed: setattr(changed, "is_deleted", True))


async def update_tags(ex):
    sent = ex.request.object.user.tags
    if sent:
        _push_user(ex, lambda user: user.tags.extend(sent))
    return answer(ex.request)


async def update_call_logs(ex):
    sent = ex.request.object.user.call_logs
    if sent:
        _push_user(ex, lambda user: user.call_logs.extend(sent))
    return answer(ex.request)
