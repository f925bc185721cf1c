"""Accounts beyond the login: registration, e-mail verification, copies of a
token, the password change (USER_REQUEST_CHANGE_PASSWORD: the old password
must be the user's), the password rule, and the HTTP log-out on "GET /user/logout".

The HTTP log-out is served as a USER_REQUEST_LOGOUT of transport "http": it is
recorded, the control's rules apply to it (a "drop" closes the connection
without an answer), and a refusal is an HTTP status with the protobuf answer.
"""
from aiohttp import web

import auth
import boarddef_pb2 as pb
from hub import Peer
from protocol import answer, has_param

# The code every e-mail verification sends, one character for each of the
# four boxes the client's code entry has; tests type it in.
VERIFICATION_CODE = "2468"

# What USER_REQUEST_READ_PASSWORD_RULE answers.
PASSWORD_RULE = pb.SystemPasswordRule(character=8, lowercase=1, uppercase=1, digit=1, special=0,
                                      special_characters="!#$%")


def _public(ex, user_id, token):
    response = answer(ex.request)
    ex.state.public_user(user_id, token, into=response.object.user)
    return response


async def register(ex):
    """A new account from e-mail and password; its client is signed in at once."""
    sent = ex.request.object.user
    password = getattr(sent, "pass")
    if not sent.email or not password:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "e-mail and password are expected")
    if ex.state.user_by_email(sent.email):
        return answer(ex.request, pb.RESPONSE_ERROR_CONFLICT, "the e-mail is taken")
    fields = {"email": sent.email, "pass": password}
    for name in ("first_name", "last_name", "name", "timezone", "title"):
        if sent.HasField(name):
            fields[name] = getattr(sent, name)
    user = ex.state.add_user(**fields)
    token = ex.state.issue_token(user.id)
    ex.peer.sign_in(user.id, token)
    return _public(ex, user.id, token)


async def resend_verification(ex):
    """Sign-up mails a code to an address that has no account yet; a taken
    address is refused."""
    email = ex.request.object.user.email
    if not email:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "an e-mail is expected")
    if ex.state.user_by_email(email) is not None:
        return answer(ex.request, pb.RESPONSE_ERROR_CONFLICT, "the e-mail is taken")
    ex.state.pending_verifications.add(email)
    return answer(ex.request)


async def verify_email_code(ex):
    """The code of an account's address, or of an address that was sent one."""
    sent = ex.request.object.user
    user = ex.state.user_by_email(sent.email)
    if user is None and sent.email not in ex.state.pending_verifications:
        return answer(ex.request, pb.RESPONSE_ERROR_NOT_FOUND, "no such e-mail")
    if sent.email_verification_code != VERIFICATION_CODE:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "wrong verification code")
    if user is not None:
        user.email_verified = True
    return answer(ex.request)


async def duplicate_token(ex):
    """A second token of the signed-in user; the one in use stays valid."""
    identity = ex.peer.identity
    if identity is None:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
    if not has_param(ex.request, pb.USER_REQUEST_KEEP_TOKEN):
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "USER_REQUEST_KEEP_TOKEN is expected")
    response = answer(ex.request)
    response.object.user.id = identity.user_id
    response.object.user.tokens.append(ex.state.issue_token(identity.user_id))
    return response


async def change_password(ex):
    """The new password replaces the old one, which must be the user's; the
    user's tokens stay valid."""
    user = ex.state.users.get(ex.peer.user_id)
    if user is None:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_TOKEN, "not signed in")
    sent = ex.request.object.user
    new_password = getattr(sent, "pass")
    if not new_password:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "a new password is expected")
    if ex.state.check_password(user.email, sent.old_pass) is not user:
        return answer(ex.request, pb.RESPONSE_ERROR_INVALID_REQUEST, "the old password is wrong")
    setattr(user, "pass", new_password)
    return answer(ex.request)


async def password_rule(ex):
    response = answer(ex.request)
    response.object.system_config.password_rule.CopyFrom(PASSWORD_RULE)
    return response


class HttpPeer(Peer):
    def __init__(self, request, identity, offered):
        super().__init__("http", identity, offered)
        self.connection = request.transport

    async def drop(self, abrupt):
        await super().drop(abrupt)
        if self.connection is not None:
            self.connection.abort()


async def http_logout(request):
    """The log-out of a client that signed out while offline: the query's c_user
    and token name the session to end."""
    app = request.app
    peer = HttpPeer(request, auth.identify(app["state"], request), auth.offered(request))
    outcome = await app["dispatcher"].serve(peer, pb.ClientRequest(type=pb.USER_REQUEST_LOGOUT, sequence="http"))
    if outcome.response is None:
        await peer.drop(abrupt=True)
        return web.Response()  # goes nowhere: the connection is gone
    code = outcome.response.code
    status = 200 if code == pb.RESPONSE_SUCCESS else code if 400 <= code < 600 else 500
    return web.Response(status=status, body=outcome.response.SerializeToString(),
                        content_type="application/x-protobuf")


def route(app):
    """Before the downloads, whose "/user/{tail}" would take the path."""
    app.router.add_get("/user/logout", http_logout)
