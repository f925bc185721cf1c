"""A binder's activities as the real server treats them: favourites of the
signed-in user, the approval status of an activity and web-app tokens.
Refusals come from the control's rules ("POST /rules" with "code",
"detail_code" and "message"), which apply before these handlers run.
Fixture: fixtures/feeds.textproto.

  BOARD_REQUEST_CREATE_FAVORITE (3040)     the user gains a favourite whose board names the
                                           activity; pushed to the user, then 200
  USER_REQUEST_REMOVE_FAVORITE (130)       the favourite of that sequence is deleted; pushed,
                                           then 200; 404 for a favourite the user lacks
  BOARD_REQUEST_SET_FEED_STATUS (3066)     the activity's new status, pushed with the board,
                                           then 200; 404 for an activity the board lacks
  BOARD_REQUEST_CREATE_WEBAPP_TOKEN (3100) 200 with the token in `data` when the activity has
                                           a view token, without `data` otherwise
"""
import itertools
import time

import boarddef_pb2 as pb
from boardchanges import member
from protocol import answer

# Sequences of this module; far above the fixtures' and the other modules'.
_sequences = itertools.count(400000)


def _stored_feed(ex):
    """The board's activity the request names (by sequence); None when absent."""
    change = ex.request.object.board
    if not change.feeds:
        return None
    wanted = change.feeds[0].sequence
    return next((f for f in ex.state.boards[change.id].feeds if wanted and f.sequence == wanted), None)


def _push_user(ex, fill):
    change = pb.CacheObject()
    change.user.id = ex.peer.user_id
    fill(change.user)
    ex.dispatcher.hub.apply(change)


@member
async def create_favorite(ex):
    feed = _stored_feed(ex)
    if feed is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such activity")
    now = int(time.time() * 1000)

    def fill(user):
        favorite = user.favorites.add(sequence=next(_sequences), created_time=now, updated_time=now)
        favorite.board.id = ex.request.object.board.id
        favorite.board.feeds.add(sequence=feed.sequence)

    _push_user(ex, fill)
    return answer(ex.request)


async def remove_favorite(ex):
    user = ex.state.users.get(ex.peer.user_id)
    named = ex.request.object.user.favorites
    if user is None or not named:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such favorite")
    sequence = named[0].sequence
    if not any(f.sequence == sequence and not f.is_deleted for f in user.favorites):
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such favorite")
    _push_user(ex, lambda pushed: pushed.favorites.add(sequence=sequence, is_deleted=True))
    return answer(ex.request)


@member
async def set_feed_status(ex):
    feed = _stored_feed(ex)
    if feed is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such activity")
    status = ex.request.object.board.feeds[0].status
    stored = ex.state.boards[ex.request.object.board.id]
    updated = pb.Board()
    updated.CopyFrom(stored)
    next(f for f in updated.feeds if f.sequence == feed.sequence).status = status
    change = pb.CacheObject()
    change.board.id = stored.id
    change.board.feeds.add(sequence=feed.sequence, status=status)
    # The push carries the change; the stored board keeps one record per key.
    pushed = ex.dispatcher.hub.apply(change)
    stored.CopyFrom(updated)
    stored.revision = pushed.board.revision
    return answer(ex.request)


@member
async def create_webapp_token(ex):
    feed = _stored_feed(ex)
    if feed is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such activity")
    response = answer(ex.request)
    if feed.board.view_tokens:
        response.data = "webapp-token-%d" % feed.sequence
    return response


# Rows for HANDLERS of handlers.py.
ROWS = {
    pb.BOARD_REQUEST_CREATE_FAVORITE: create_favorite,
    pb.USER_REQUEST_REMOVE_FAVORITE: remove_favorite,
    pb.BOARD_REQUEST_SET_FEED_STATUS: set_feed_status,
    pb.BOARD_REQUEST_CREATE_WEBAPP_TOKEN: create_webapp_token,
}
