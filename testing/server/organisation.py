"""Organisation requests: member search, membership and ownership changes,
aliases, integration subscriptions and the following of public boards, over
the groups that subscriptions.py stores. Refusals are the dispatcher's rules
("POST /rules").

Group pushes need nothing of their own: "POST /push" with a "response" of
code 1000 carrying object.group sends one.
"""
import boarddef_pb2 as pb
from protocol import answer
import subscriptions
import userboards


async def change(ex):
    """Invite, remove, leave, alias, owner, integrations, follow: the group
    must exist; the change itself reaches the client as a push."""
    _, refusal = subscriptions._known_group(ex)
    return refusal or answer(ex.request)


async def change_user_board(ex):
    """Updates of the user's own entry of an organisation board; an update of
    the entry itself changes it as any entry of the user changes."""
    if ex.request.type == pb.USER_REQUEST_UPDATE_USER_BOARD:
        return await userboards.update_user_board(ex)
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
