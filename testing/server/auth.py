"""Who an HTTP request or web-socket handshake speaks for.

The client presents, in this order of preference: an access token in the query
("access_token"), the cookie "c_user=<id>; token=<token>" of a signed-in user,
the cookie "o_plmk=<id>; slxdd=<token>" of a login by user id and token, the
query "c_user=<id>&token=<token>" of resource links, or a session id ("sessionid"
in the cookie or the query) given out by a connect or verify-token answer.
"""
from dataclasses import dataclass


@dataclass
class Identity:
    user_id: str
    token: str = ""  # empty for a session id


def offered(request):
    """True when the request presents any credential at all."""
    keys = ("access_token", "token", "slxdd", "sessionid")
    return any(request.query.get(k) or request.cookies.get(k) for k in keys)


def identify(state, request):
    """The identity the request's credentials prove, else None."""
    q, c = request.query, request.cookies
    pairs = [
        (None, q.get("access_token")),
        (c.get("c_user"), c.get("token")),
        (c.get("o_plmk"), c.get("slxdd")),
        (q.get("c_user"), q.get("token")),
    ]
    for user_id, token in pairs:
        if token:
            user = state.user_by_token(token, user_id)
            if user:
                return Identity(user.id, token)
    for session in (c.get("sessionid"), q.get("sessionid")):
        user_id = state.sessions.get(session) if session else None
        if user_id:
            return Identity(user_id)
    return None
