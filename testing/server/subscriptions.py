"""Organisations and teams: reading a group (with its capabilities), group
subscriptions and the requests that change a group, over groups that tests put
in with the control call below.

  POST /groups  {"group": "<Group text>", "invite_token": "..."}: adds the group, or
                replaces the one with its id; answers {"id": ...}. With an
                invitation token, GROUP_REQUEST_VIEW_INVITATION of that token
                shows the group and its first invited member

Pushes of boards, users and of an organisation's status need nothing of their
own: "POST /push" with an "object" or a whole "response" sends them.
"""
from aiohttp import web
from google.protobuf import text_format

import boarddef_pb2 as pb
from protocol import answer, has_param, parse_text


def route(control_app):
    control_app.router.add_post("/groups", add_group)


def groups(state):
    """The groups by id, kept beside the accounts and boards."""
    return state.__dict__.setdefault("groups", {})


def invite_tokens(state):
    """Group ids by invitation token."""
    return state.__dict__.setdefault("group_invite_tokens", {})


def _known_group(ex):
    """The stored group the request names, or the refusal to answer with."""
    if ex.peer.identity is None:
        return None, answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
    group = groups(ex.state).get(ex.request.object.group.id)
    if group is None:
        return None, answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such group")
    return group, None


async def read_group(ex):
    """The group with its capabilities; without members when asked with
    BOARD_REQUEST_READ_WITHOUT_MEMBERS."""
    group, refusal = _known_group(ex)
    if refusal is not None:
        return refusal
    response = answer(ex.request)
    response.object.group.CopyFrom(group)
    if has_param(ex.request, pb.BOARD_REQUEST_READ_WITHOUT_MEMBERS):
        del response.object.group.members[:]
    return response


async def view_invitation(ex):
    """The group of an invitation token, with its first invited member only;
    open to whoever holds the token."""
    token = next((p.string_value for p in ex.request.params if p.name == pb.GROUP_REQUEST_INVITE_TOKEN), "")
    group = groups(ex.state).get(invite_tokens(ex.state).get(token, ""))
    if group is None:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no group of that invitation token")
    response = answer(ex.request)
    shown = response.object.group
    shown.CopyFrom(group)
    del shown.members[:]
    invited = next((m for m in group.members if m.status == pb.GROUP_INVITED and not m.is_deleted), None)
    if invited is not None:
        shown.members.add().CopyFrom(invited)
    return response


async def subscribe_group(ex):
    """The whole group; an organisation's members only when they are asked for."""
    group, refusal = _known_group(ex)
    if refusal:
        return refusal
    response = answer(ex.request)
    response.object.group.CopyFrom(group)
    if has_param(ex.request, pb.SUBSCRIBE_REQUEST_NO_GROUP_MEMBERS):
        response.object.group.ClearField("members")
    return response


async def change_group(ex):
    """Joining, leaving, inviting, deleting: the group must exist."""
    _, refusal = _known_group(ex)
    return refusal or answer(ex.request)


async def update_team(ex):
    group, refusal = _known_group(ex)
    if refusal:
        return refusal
    name = ex.request.object.group.name
    if not name:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "a name is expected")
    group.name = name
    group.revision += 1
    return answer(ex.request)


async def add_group(request):
    from control import json_body  # control imports the handlers, which import this module

    body = await json_body(request)
    try:
        group = parse_text(pb.Group, body.get("group", ""))
    except text_format.ParseError as error:
        raise web.HTTPBadRequest(text=f"{error}\n")
    if not group.id:
        raise web.HTTPBadRequest(text="a group has an id\n")
    state = request.app["hub"].state
    groups(state)[group.id] = group
    if body.get("invite_token"):
        invite_tokens(state)[body["invite_token"]] = group.id
    return web.json_response({"id": group.id})
