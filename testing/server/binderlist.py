"""The requests of the user's binder list that change more than one entry:
duplicating a board, reordering categories, and the check of who a
conversation may take in. Refusals and drops come from the control's "/rules".

  BOARD_REQUEST_DUPLICATE (2001)          a copy of the board named in object.user.boards under a
                                          new id and the name in object.board, among the user's
                                          boards (the user's entry is pushed first); answered with
                                          the copy's {id, name}; 404 for a board the server lacks
  USER_REQUEST_UPDATE_ORDER_NUMBER (140)  the order numbers of the categories (and teams shown as
                                          categories) as sent, merged by sequence and pushed
  BOARD_REQUEST_CHECK_ISRESTRICT (3050)   200 when no user of object.board.users is among the
                                          fixture's restricted_users (by id, e-mail or unique id);
                                          else 403 naming the refused users in object.board.users
"""
import boarddef_pb2 as pb
import meetings
import userboards
from protocol import answer


async def duplicate_board(ex):
    sources = ex.request.object.user.boards
    source = ex.state.boards.get(sources[0].board.id) if sources else None
    if source is None or ex.peer.user_id not in ex.state.users:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such board")
    copy = pb.Board()
    copy.CopyFrom(source)
    for field in ("id", "revision", "users", "sessions", "islive"):
        copy.ClearField(field)
    sent = ex.request.object.board
    copy.name = sent.name or source.name
    if sent.client_uuid:
        copy.client_uuid = sent.client_uuid
    board = meetings._new_board(ex, copy)
    response = answer(ex.request)
    response.object.board.id = board.id
    response.object.board.name = board.name
    return response


async def reorder_categories(ex):
    userboards._push_merged(ex, "categories")
    userboards._push_merged(ex, "groups")
    return answer(ex.request)


async def check_restricted(ex):
    refused = pb.Board()
    for member in ex.request.object.board.users:
        user = member.user
        if {user.id, user.email, user.unique_id} & ex.state.restricted_users - {""}:
            refused.users.add().user.CopyFrom(user)
    if not refused.users:
        return answer(ex.request)
    response = answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "restricted users")
    response.object.board.CopyFrom(refused)
    return response


ROWS = {
    pb.BOARD_REQUEST_DUPLICATE: duplicate_board,
    pb.USER_REQUEST_UPDATE_ORDER_NUMBER: reorder_categories,
    pb.BOARD_REQUEST_CHECK_ISRESTRICT: check_restricted,
}
