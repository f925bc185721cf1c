"""The signed-in user's binder entries, categories, tags and call logs: each
change is answered 200 and pushed to the user as the real server does, so that
the client sees the change come back. Refusals come from the control's rules
("POST /rules" with "code" and "detail_code"). A request that changes nothing
known (no signed-in user, no such entry, nothing of the above in it) gets a
plain 200 as before. Fixture: fixtures/userboards.textproto.

  USER_REQUEST_UPDATE_USER_BOARD (35)  the entries as sent (mute, level, favourite)
  USER_REQUEST_CATEGORY_ASSIGN (93)    the entry's category; by board id when no sequence
  USER_REQUEST_CATEGORY_RENAME (91)    the category's name
  BOARD_REQUEST_UPDATE (2020)          the board's members (mute): the user's entry shows the
                                       changed board, its own mute flag left absent; the board's
                                       tags: new ones numbered, stored in the board and pushed to
                                       its followers before the answer
Changed entries are pushed whole, as the client replaces an entry by a newer one.
  BOARD_REQUEST_UPDATE (2020) of a meeting the server holds only as the user's entry: its
                                       sessions merged by sequence and a new name, pushed with the entry
  BOARD_REQUEST_JOIN (2061)            the entry becomes a membership
  BOARD_REQUEST_LEAVE (2062)           the entry is deleted; BOARD_REQUEST_PUSH_NOTIFICATION_OFF
                                       (silent) is only recorded
  BOARD_REQUEST_DELETE (2030)          the entry and the board are deleted
  USER_REQUEST_UPDATE (30)             the user's tags: new ones (without a sequence)
                                       numbered, others merged by sequence (a deletion too)
  USER_REQUEST_UPDATE_CALL_LOG (661)   the user's call logs as sent
  USER_REQUEST_CREATE_CALL_LOG (660)   a new call log numbered after the user's highest, pushed, then
                                       named in the answer's object.user.call_logs
  USER_REQUEST_DELETE_CALL_LOG (662)   the call logs named by sequence deleted, pushed, then answered;
                                       404 for one the user does not hold
Unread feeds: a change of a board that brings new feeds naming their actor
raises the feed_unread_count of every other user's entry of that board by the
feeds the user did not make, with the newest of them as the entry's last feed,
and pushes those entries (see fresh_feeds and count_unread, called by the hub).
"""
import boarddef_pb2 as pb
from protocol import answer


def _push_user(ex, fill):
    """Applies and pushes a change of the signed-in user that fill writes into;
    nothing for a client that is not signed in."""
    _apply_user(ex.dispatcher.hub, ex.peer.user_id, fill)


def _apply_user(hub, user_id, fill):
    """_push_user for any user the server holds."""
    if user_id not in hub.state.users:
        return
    change = pb.CacheObject()
    change.user.id = user_id
    fill(change.user)
    # Entries carry the revision of the change, as the client merges by it.
    revision = hub.state.revision + 1
    for entries in (change.user.boards, change.user.categories, change.user.tags, change.user.call_logs,
                    change.user.groups, change.user.group_boards):
        for entry in entries:
            entry.revision = revision
    hub.apply(change)


def _change_entries(ex, changes):
    """Each (match, edit): the user's entry that match selects, edited by edit
    and pushed whole, since the client takes a changed entry as it comes. The
    stored entry is replaced. False when an entry is not found."""
    return _replace_entries(ex.dispatcher.hub, ex.peer.user_id, changes)


def _replace_entries(hub, user_id, changes):
    """_change_entries for any user the server holds."""
    user = hub.state.users.get(user_id)
    entries = user.boards if user is not None else []
    changed = []
    for match, edit in changes:
        index = next((i for i, entry in enumerate(entries) if match(entry) and not entry.is_deleted), None)
        if index is None:
            return False
        entry = pb.UserBoard()
        entry.CopyFrom(entries[index])
        edit(entry)
        del entries[index]
        changed.append(entry)
    if changed:
        _apply_user(hub, user_id, lambda user: user.boards.extend(changed))
    return True


def fresh_feeds(state, change):
    """The feeds of a board change, before it is applied, that the board does
    not hold yet and that name who made them: a status change of a known feed
    or a feed nobody made raises nothing."""
    if not change.HasField("board"):
        return []
    stored = state.boards.get(change.board.id)
    known = {feed.sequence for feed in stored.feeds} if stored is not None else set()
    return [feed for feed in change.board.feeds
            if feed.actor.id and not feed.is_deleted and feed.sequence not in known]


def count_unread(hub, board_id, feeds):
    """Every other user's entry of the board: its unread count raised by the
    feeds that user did not make, the newest of them its last feed, pushed."""
    for user in list(hub.state.users.values()):
        theirs = [feed for feed in feeds if feed.actor.id != user.id]
        if not theirs:
            continue

        def edit(entry, theirs=theirs):
            entry.feed_unread_count += len(theirs)
            del entry.board.feeds[:]
            entry.board.feeds.add().CopyFrom(max(theirs, key=lambda feed: feed.timestamp))

        _replace_entries(hub, user.id, [(_by_board(board_id), edit)])


def _push_merged(ex, field):
    """The user's entries of that list named by the request's, each merged
    with what was sent and pushed whole; a new sequence is pushed as sent."""
    user = ex.state.users.get(ex.peer.user_id)
    sent = getattr(ex.request.object.user, field)
    if user is None or not sent:
        return
    stored = getattr(user, field)
    merged = []
    for item in sent:
        index = next((i for i, known in enumerate(stored) if known.sequence == item.sequence), None)
        entry = type(item)()
        if index is not None:
            entry.CopyFrom(stored[index])
            del stored[index]
        entry.MergeFrom(item)
        merged.append(entry)
    _push_user(ex, lambda change: getattr(change, field).extend(merged))


def _by_sequence(sequence):
    return lambda entry: entry.sequence == sequence


def _by_board(board_id):
    return lambda entry: entry.board.id == board_id


async def update_user_board(ex):
    def edit(sent):
        return lambda entry: entry.MergeFrom(sent)

    _change_entries(ex, [(_by_sequence(sent.sequence), edit(sent)) for sent in ex.request.object.user.boards])
    return answer(ex.request)


async def enter_user_board(ex):
    """The user has read the boards of the entries sent (by sequence): their
    unread feed counts go to zero and the entries are pushed. A plain answer
    also for an entry the user does not have."""
    _change_entries(ex, [(_by_sequence(sent.sequence), lambda entry: entry.ClearField("feed_unread_count"))
                         for sent in ex.request.object.user.boards])
    return answer(ex.request)


async def assign_category(ex):
    def change(sent):
        match = _by_sequence(sent.sequence) if sent.sequence else _by_board(sent.board.id)
        return match, lambda entry: setattr(entry, "category", sent.category)

    if not _change_entries(ex, [change(sent) for sent in ex.request.object.user.boards]):
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such board")
    return answer(ex.request)


async def rename_category(ex):
    _push_merged(ex, "categories")
    return answer(ex.request)


def _board_change(ex, edit):
    """The user's entry of the request's board, edited and pushed; a plain
    answer when the user has no entry of that board."""
    _change_entries(ex, [(_by_board(ex.request.object.board.id), edit)])
    return answer(ex.request)


def _number_new(known, sent):
    """Gives each of sent without a sequence the next one after the highest of known."""
    following = max((item.sequence for item in known), default=0) + 1
    for item in sent:
        if not item.sequence:
            item.sequence, following = following, following + 1


def _store_board_tags(ex, tags):
    """The board's tags: new ones numbered after the board's highest sequence,
    known ones (by sequence) replaced; stored in the board and pushed to its
    followers."""
    board_id = ex.request.object.board.id
    stored = ex.state.boards.get(board_id)
    if stored is None or not tags:
        return
    change = pb.CacheObject()
    change.board.id = board_id
    change.board.tags.extend(tags)
    replaced = {tag.sequence for tag in tags if tag.sequence}
    _number_new(stored.tags, change.board.tags)
    kept = [t for t in stored.tags if t.sequence not in replaced]
    del stored.tags[:]
    stored.tags.extend(kept)
    ex.dispatcher.hub.apply(change)


async def update_board(ex):
    """Members (their mute flags) in the user's entry, tags in the board itself;
    other board changes are only answered."""
    sent = ex.request.object.board
    _store_board_tags(ex, sent.tags)
    if not sent.users:
        return answer(ex.request)
    revision = ex.state.revision + 1

    def edit(entry):
        for member in sent.users:
            known = next((m for m in entry.board.users if m.sequence == member.sequence), None)
            if known is not None:
                known.MergeFrom(member)
                known.revision = revision

    return _board_change(ex, edit)


async def update_meeting(ex):
    sent = ex.request.object.board

    def edit(entry):
        if sent.HasField("name"):
            entry.board.name = sent.name
        for session in sent.sessions:
            known = next((s for s in entry.board.sessions if s.sequence == session.sequence), None)
            if known is None:
                entry.board.sessions.add().CopyFrom(session)
            else:
                known.MergeFrom(session)

    return _board_change(ex, edit)


async def join_board(ex):
    return _board_change(ex, lambda entry: setattr(entry, "status", pb.BOARD_MEMBER))


async def leave_board(ex):
    return _board_change(ex, lambda entry: setattr(entry, "is_deleted", True))


async def delete_board(ex):
    board = ex.state.boards.get(ex.request.object.board.id)
    if board is not None:
        board.is_deleted = True
    return _board_change(ex, lambda entry: setattr(entry, "is_deleted", True))


async def update_tags(ex):
    user = ex.state.users.get(ex.peer.user_id)
    if user is not None:
        _number_new(user.tags, ex.request.object.user.tags)
    _push_merged(ex, "tags")
    return answer(ex.request)


async def update_call_logs(ex):
    _push_merged(ex, "call_logs")
    return answer(ex.request)


async def create_call_log(ex):
    user = ex.state.users.get(ex.peer.user_id)
    sent = ex.request.object.user.call_logs
    if user is None or not sent:
        return answer(ex.request)
    made = pb.UserCallLog()
    made.CopyFrom(sent[0])
    made.sequence = 0
    _number_new(user.call_logs, [made])
    _push_user(ex, lambda change: change.call_logs.append(made))
    response = answer(ex.request)
    response.object.user.id = ex.peer.user_id
    response.object.user.call_logs.add().CopyFrom(made)
    return response


async def delete_call_log(ex):
    user = ex.state.users.get(ex.peer.user_id)
    if user is None:
        return answer(ex.request)
    held = {c.sequence for c in user.call_logs if not c.is_deleted}
    if any(c.sequence not in held for c in ex.request.object.user.call_logs):
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such call log")
    for sent in ex.request.object.user.call_logs:
        sent.is_deleted = True
    _push_merged(ex, "call_logs")
    return answer(ex.request)
