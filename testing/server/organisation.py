"""Organisation requests: creation, member search, membership and ownership
changes, aliases, integration subscriptions and the following of public
boards, over the groups that subscriptions.py stores. Refusals are the
dispatcher's rules ("POST /rules").

  GROUP_REQUEST_CREATE (7000)               a new organisation owned by the user,
                                            who is pushed as its member; answered
                                            with object.group.id
  USER_REQUEST_FOLLOW_GROUP_BOARD (810)     a new entry of the user's group_boards
                                            naming the public board, pushed
  USER_REQUEST_UNFOLLOW_GROUP_BOARD (811)   that entry deleted, pushed

Group pushes need nothing of their own: "POST /push" with a "response" of
code 1000 carrying object.group sends one.
"""
import itertools

import boarddef_pb2 as pb
from protocol import answer
import subscriptions
import userboards

_org_numbers = itertools.count(1)


async def create(ex):
    """The organisation, the user its owner; the user's new membership is
    pushed before the answer, so that the client subscribes the group."""
    user = ex.state.users.get(ex.peer.user_id)
    sent = ex.request.object.group
    if user is None:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
    if not sent.name:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "a name is expected")
    group = pb.Group(id=f"G_ORG_NEW_{next(_org_numbers)}", type=pb.GROUP_TYPE_ORG, name=sent.name,
                     revision=ex.state.revision + 1)
    if sent.HasField("plan_code"):
        group.plan_code = sent.plan_code
    group.members.add(sequence=1, user=pb.User(id=user.id, email=user.email), status=pb.GROUP_MEMBER,
                      type=pb.GROUP_OWNER_ACCESS)
    subscriptions.groups(ex.state)[group.id] = group
    membership = pb.UserGroup(sequence=_next_user_sequence(user, "groups"), status=pb.GROUP_MEMBER,
                              type=pb.GROUP_OWNER_ACCESS, group_sequence=1,
                              group=pb.Group(id=group.id, type=pb.GROUP_TYPE_ORG, name=group.name))
    userboards._push_user(ex, lambda change: change.groups.append(membership))
    response = answer(ex.request)
    response.object.group.id = group.id
    return response


def _next_user_sequence(user, *fields):
    """A sequence above those of the user's entries of those lists."""
    return max([entry.sequence for field in fields for entry in getattr(user, field)], default=0) + 1


async def follow(ex):
    """The public board becomes an entry of the user's group_boards, numbered
    among the user's board entries, whose sequences the client shares."""
    group, refusal = subscriptions._known_group(ex)
    if refusal:
        return refusal
    board_id = ex.request.object.group.boards[0].board.id if ex.request.object.group.boards else ""
    if not any(b.board.id == board_id and not b.is_deleted for b in group.boards):
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such public board")
    user = ex.state.users[ex.peer.user_id]
    entry = pb.UserBoard(sequence=_next_user_sequence(user, "boards", "group_boards"), board=pb.Board(id=board_id))
    userboards._push_user(ex, lambda change: change.group_boards.append(entry))
    return answer(ex.request)


async def unfollow(ex):
    _, refusal = subscriptions._known_group(ex)
    if refusal:
        return refusal
    board_ids = {b.board.id for b in ex.request.object.group.boards}
    user = ex.state.users[ex.peer.user_id]
    gone = [pb.UserBoard(sequence=e.sequence, is_deleted=True) for e in user.group_boards
            if e.board.id in board_ids and not e.is_deleted]
    if not gone:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "the public board is not followed")
    userboards._push_user(ex, lambda change: change.group_boards.extend(gone))
    return answer(ex.request)


async def change(ex):
    """Invite, remove, leave, alias, owner, integrations: the group must exist; the change itself reaches the client as a push."""
    _, refusal = subscriptions._known_group(ex)
    return refusal or answer(ex.request)


async def change_user_board(ex):
    """Updates of the user's own entry of an organisation board; an update of
    the entry itself changes it as any entry of the user changes."""
    if ex.request.type == pb.USER_REQUEST_UPDATE_USER_BOARD:
        return await userboards.update_user_board(ex)
    if ex.request.type == pb.USER_REQUEST_UPDATE_USER_BOARD_ENTER:
        return await userboards.enter_user_board(ex)
    return answer(ex.request)


def _param(request, name, default=""):
    for param in request.params:
        if param.name == name:
            return param.string_value
    return default


async def read_members(ex):
    """A page of the group's members whose name or e-mail holds the search
    text, optionally within one unit."""
    group, refusal = subscriptions._known_group(ex)
    if refusal:
        return refusal
    text = _param(ex.request, pb.GROUP_REQUEST_SEARCH_TEXT).lower()
    unit = _param(ex.request, pb.GROUP_REQUEST_SEARCH_UNIT, None)
    start = int(_param(ex.request, pb.GROUP_REQUEST_SEARCH_START, "0") or 0)
    size = int(_param(ex.request, pb.GROUP_REQUEST_SEARCH_SIZE, "0") or 0)
    found = []
    for member in group.members:
        if member.is_deleted:
            continue
        user = member.user
        words = " ".join([user.name, user.first_name, user.last_name, user.email]).lower()
        if text and text not in words:
            continue
        if unit and member.unit != unit and unit not in [u.client_uuid for u in member.units]:
            continue
        found.append(member)
    page = found[start:start + size] if size else found[start:]
    response = answer(ex.request)
    response.object.group.id = group.id
    for member in page:
        response.object.group.members.add().CopyFrom(member)
    return response
