"""What the server answers, one small handler per request type.

A handler takes the Exchange and returns the ClientResponse (None drops the
connection instead). A type without a row gets a plain success. To serve a new
request type, write its handler and add a row to HANDLERS.
"""
import asyncio
from dataclasses import dataclass

import accounts
import agents
import binderlist
import boardchanges
import boarddef_pb2 as pb
import files
import feeds
from hub import Peer
import livesessions
import meetings
from protocol import answer, has_param
import organisation
import sharing
import pages
import resourcecopies
import signatures
import subscriptions
import todos
import userboards
import userrequests


@dataclass
class Exchange:
    dispatcher: object
    peer: Peer
    request: pb.ClientRequest

    @property
    def state(self):
        return self.dispatcher.state


def signed_in(handler):
    """The handler runs only for a signed-in client; others get 401."""

    async def checked(ex):
        if ex.peer.identity is None:
            return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
        return await handler(ex)

    return checked


async def plain_success(ex):
    return answer(ex.request)


def _with_user(response, ex, token):
    ex.state.public_user(ex.peer.user_id, token, into=response.object.user)
    return response


async def connect(ex):
    """The connection's authentication: the web socket gets it unasked on opening."""
    peer = ex.peer
    if peer.offered and peer.identity is None:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "invalid token")
    response = answer(ex.request, pb.RESPONSE_CONNECTION_TOKEN_VERIFIED)
    response.session_id = peer.session_id or ""
    if peer.identity:
        _with_user(response, ex, peer.identity.token)
    return response


async def login(ex):
    """By e-mail and password, or by an access token of the fake Google
    provider (ssologin.py) as "pass"."""
    sent = ex.request.object.user
    if sent.type == pb.USER_TYPE_GOOGLE:
        user = ex.state.users.get(ex.state.google_tokens.get(getattr(sent, "pass"), ""))
        if user is None:
            return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "unknown Google token")
    elif sent.type != pb.USER_TYPE_NORMAL:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "unsupported login type")
    else:
        user = ex.state.check_password(sent.email, getattr(sent, "pass"))
    if user is None:
        return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "wrong e-mail or password")
    token = ex.state.issue_token(user.id)
    ex.peer.sign_in(user.id, token)
    return _with_user(answer(ex.request), ex, token)


async def verify_token(ex):
    identity = ex.peer.identity
    if identity is None or not identity.token:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "invalid token")
    if has_param(ex.request, pb.USER_REQUEST_READ_SET_COOKIE):
        ex.peer.sign_in(identity.user_id, identity.token)
    return _with_user(answer(ex.request), ex, identity.token)


@signed_in
async def logout(ex):
    ex.state.revoke(ex.peer.identity.token)
    ex.peer.sign_out()
    return answer(ex.request)


@signed_in
async def subscribe_board(ex):
    board = ex.request.object.board
    if not board.id and ex.request.object.session.session_key:
        return await meetings.subscribe_session(ex)
    if board.id not in ex.state.boards:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such board")
    if not ex.state.can_read(ex.peer.user_id, board.id):
        return answer(ex.request, pb.RESPONSE_ERROR_PERMISSION, "not a member of the board")
    ex.peer.subscriptions[board.id] = ex.request.sequence
    response = answer(ex.request)
    news = ex.state.board_since(board.id, board.revision)
    response.object.board.CopyFrom(news or pb.Board(id=board.id, revision=ex.state.boards[board.id].revision))
    return response


@signed_in
async def unsubscribe_board(ex):
    ex.peer.subscriptions.pop(ex.request.object.board.id, None)
    return answer(ex.request)


@signed_in
async def subscribe_multiple(ex):
    """The long poll: answered at once when the client lacks something (or says
    "no hang", or is a web socket, which gets pushes instead), else held until a
    change or the hold time, then answered with what changed, maybe nothing. A
    held poll whose client has closed its connection takes no news: it waits
    for the next poll."""
    request, peer = ex.request, ex.peer
    for user_board in request.object.user.boards:
        if ex.state.can_read(peer.user_id, user_board.board.id):
            peer.subscriptions[user_board.board.id] = request.sequence
    hold = peer.transport == "poll" and not has_param(request, pb.SUBSCRIBE_REQUEST_NOHANG)
    deadline = asyncio.get_running_loop().time() + (ex.dispatcher.hold_seconds if hold else 0)
    while not peer.dropped and not peer.gone():
        response = _poll_news(ex)
        remaining = deadline - asyncio.get_running_loop().time()
        if response or remaining <= 0:
            return response or answer(request)
        await ex.state.wait(remaining)
    return None


def _poll_news(ex):
    """An answer to the long poll with the first news for it, else None."""
    request, hub = ex.request, ex.dispatcher.hub
    if ex.peer.transport == "poll" and hub.poll_pushes:
        injected = hub.poll_pushes.popleft()
        response = answer(request, injected.code)
        response.MergeFrom(injected)
        # A long poll carries pushes in its own answer, with the poll's type and sequence.
        response.type, response.sequence = request.type, request.sequence
        if response.code == pb.RESPONSE_SUBSCRIPTION_DATA:
            response.code = pb.RESPONSE_SUCCESS
        return response
    user = request.object.user
    news = ex.state.user_since(ex.peer.user_id, user.revision) if user.revision else None
    if news:
        response = answer(request)
        response.object.user.CopyFrom(news)
        return response
    for board_id in ex.peer.subscriptions:
        revision = next((ub.board.revision for ub in user.boards if ub.board.id == board_id), 0)
        news = ex.state.board_since(board_id, revision)
        if news:
            response = answer(request)
            response.object.board.CopyFrom(news)
            return response
    return None


async def update_board(ex):
    """Members' flags and tags change the user's entries of the board; other
    fields change the board itself, and a new name the user's entry too. A board the server holds only as the
    user's entry (a meeting) changes there; any other is only answered, as any type without a handler is."""
    sent = ex.request.object.board
    if meetings.is_room(ex.state, sent.id):
        return await meetings.update_room(ex)
    if sent.users or sent.tags:
        return await userboards.update_board(ex)
    if sent.id not in ex.state.boards:
        return await userboards.update_meeting(ex)
    response = await boardchanges.change_board(ex)
    if sent.HasField("name"):
        # The user's entry shows the new name, pushed before the answer.
        userboards._change_entries(ex, [(userboards._by_board(sent.id),
                                         lambda entry: setattr(entry.board, "name", sent.name))])
    return response


# One row per request type: no two modules, and no module and the rows below,
# serve the same type (a later row would silently win).
HANDLERS = {
    **boardchanges.ROWS,
    **sharing.ROWS,
    **resourcecopies.ROWS,
    **meetings.ROWS,
    **pages.ROWS,
    **todos.ROWS,
    **files.ROWS,
    **signatures.ROWS,
    **livesessions.ROWS,
    pb.CLIENT_REQUEST_CONNECT: connect,
    pb.USER_REQUEST_LOGIN: login,
    pb.USER_REQUEST_VERIFY_TOKEN: verify_token,
    pb.USER_REQUEST_LOGOUT: logout,
    pb.BOARD_REQUEST_SUBSCRIBE: subscribe_board,
    pb.BOARD_REQUEST_UNSUBSCRIBE: unsubscribe_board,
    pb.BOARD_REQUEST_SUBSCRIBE_MULTIPLE: subscribe_multiple,
    pb.USER_REQUEST_REGISTER: accounts.register,
    pb.USER_REQUEST_RESEND_VERIFICATION_CODE_EMAIL: accounts.resend_verification,
    pb.USER_REQUEST_VERIFY_EMAIL_CODE: accounts.verify_email_code,
    pb.USER_REQUEST_DUPLICATE_TOKEN: accounts.duplicate_token,
    pb.USER_REQUEST_READ_PASSWORD_RULE: accounts.password_rule,
    pb.USER_REQUEST_CHANGE_PASSWORD: accounts.change_password,
    pb.GROUP_REQUEST_READ: subscriptions.read_group,
    pb.GROUP_REQUEST_VIEW_INVITATION: subscriptions.view_invitation,
    pb.GROUP_REQUEST_SUBSCRIBE: subscriptions.subscribe_group,
    pb.GROUP_REQUEST_UNSUBSCRIBE: subscriptions.change_group,
    pb.GROUP_REQUEST_INVITE: subscriptions.change_group,
    pb.GROUP_REQUEST_JOIN: subscriptions.change_group,
    pb.GROUP_REQUEST_LEAVE: subscriptions.change_group,
    pb.GROUP_REQUEST_UPDATE_TEAM: subscriptions.update_team,
    pb.GROUP_REQUEST_DELETE_TEAM: subscriptions.change_group,
    pb.GROUP_REQUEST_ADD_TEAM_MEMBER: subscriptions.change_group,
    pb.GROUP_REQUEST_LEAVE_TEAM: subscriptions.change_group,
    pb.USER_REQUEST_REGISTER_AGENT: agents.register_agent,
    pb.USER_REQUEST_UPDATE_AGENT: agents.update_agent,
    pb.USER_REQUEST_UNREGISTER_AGENT: agents.unregister_agent,
    pb.AGENT_REQUEST_ONLINE: agents.online,
    pb.AGENT_REQUEST_OFFLINE: agents.online,
    pb.AGENT_PUBLISH_RESPONSE: agents.publish,
    pb.AGENT_REQUEST_LIST_FOLDER: agents.list_folder,
    pb.AGENT_REQUEST_QUERY_UPLOAD_PROGRESS: agents.query_progress,
    pb.GROUP_REQUEST_READ_MEMBERS: organisation.read_members,
    pb.GROUP_REQUEST_REMOVE_TEAM_MEMBER: organisation.change,
    pb.GROUP_REQUEST_UPDATE_ALIAS: organisation.change,
    pb.GROUP_REQUEST_UPDATE_MEMBER_ALIAS: organisation.change,
    pb.GROUP_REQUEST_REASSIGN_TEAM_OWNER: organisation.change,
    pb.GROUP_REQUEST_ADD_INTEGRATION_SUBSCRIBER: organisation.change,
    pb.GROUP_REQUEST_REMOVE_INTEGRATION_SUBSCRIBER: organisation.change,
    pb.GROUP_REQUEST_CREATE: organisation.create,
    pb.USER_REQUEST_FOLLOW_GROUP_BOARD: organisation.follow,
    pb.USER_REQUEST_UNFOLLOW_GROUP_BOARD: organisation.unfollow,
    pb.USER_REQUEST_UPDATE_GROUP_BOARD: organisation.change_user_board,
    pb.USER_REQUEST_UPDATE_USER_BOARD: organisation.change_user_board,
    pb.USER_REQUEST_UPDATE_USER_BOARD_ENTER: organisation.change_user_board,
    pb.USER_REQUEST_CATEGORY_ASSIGN: userboards.assign_category,
    pb.USER_REQUEST_CATEGORY_RENAME: userboards.rename_category,
    pb.BOARD_REQUEST_UPDATE: update_board,
    pb.BOARD_REQUEST_JOIN: userboards.join_board,
    pb.BOARD_REQUEST_LEAVE: userboards.leave_board,
    pb.BOARD_REQUEST_DELETE: userboards.delete_board,
    pb.USER_REQUEST_UPDATE_CALL_LOG: userboards.update_call_logs,
    pb.USER_REQUEST_CREATE_CALL_LOG: userboards.create_call_log,
    pb.USER_REQUEST_DELETE_CALL_LOG: userboards.delete_call_log,
    **userrequests.ROWS,
    **feeds.ROWS,
    **binderlist.ROWS,
}


def handler_for(request_type):
    return HANDLERS.get(request_type, plain_success)
