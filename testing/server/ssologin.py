"""The organisation's single-sign-on page and the fake Google provider.

Single sign-on: "GET /ssologin?type=ios&target=<scheme>://" serves a small page
(title "Example Org Sign-On") with a sign-in form of a fixture account; "POST
/ssologin" with the e-mail, password and target checks the password and answers
a page that navigates to "<scheme>://?c_user=<id>&token=<token>" with a token
that issue_token gave out (a wrong password shows the form again). The core's
login by user id and token reconnects with the cookie "o_plmk"/"slxdd", which
auth.identify accepts.

Google: "GET /o/oauth2/auth" redirects to the given loopback redirect_uri with
"code" and "state", refusing (400) a request without an S256 code_challenge;
"POST /o/oauth2/token" exchanges the code when its code_verifier hashes to the
challenge and answers an access token of the account. USER_REQUEST_LOGIN of
type USER_TYPE_GOOGLE with that token as "pass" signs the account in.

Control calls (on the control port):
  POST /sso-answer  {"answer": "normal" | "no-token" | "empty-user" | "token-eq" | "token-semicolon"}:
                    what the next sign-ins navigate to ("token-eq": a valid token
                    holding "=", sent as "%3D"; "token-semicolon": "%3B" in it)
  POST /google      {"email": account, "refuse": bool}: whose token the provider
                    gives out; "refuse" makes the server refuse it at login
  GET  /google      {"exchanges": [{"verified": bool}]}: the token requests, oldest first
"""
import base64
import hashlib
import html
import secrets
from urllib.parse import quote, urlencode, urlsplit

from aiohttp import web

TITLE = "Example Org Sign-On"
ANSWERS = ("normal", "no-token", "empty-user", "token-eq", "token-semicolon")


def route(app, control_app):
    shared = {"answer": "normal", "google_email": "ada@example.test", "refuse": False, "codes": {}, "exchanges": []}
    app["ssologin"] = control_app["ssologin"] = shared
    app.router.add_get("/ssologin", sign_on_page)
    app.router.add_post("/ssologin", sign_on)
    app.router.add_get("/o/oauth2/auth", authorize)
    app.router.add_post("/o/oauth2/token", exchange)
    control_app.router.add_post("/sso-answer", set_answer)
    control_app.router.add_post("/google", set_google)
    control_app.router.add_get("/google", get_google)


def _page(target, message=""):
    return web.Response(content_type="text/html", text=f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{TITLE}</title></head>
<body style="font-family: sans-serif; margin: 40px">
<h1>Example Org</h1><p>Sign in with your organisation account.</p><p id="message">{html.escape(message)}</p>
<form method="post" action="/ssologin">
<input type="hidden" name="target" value="{html.escape(target)}">
<p><input name="email" placeholder="E-mail"></p>
<p><input name="password" type="password" placeholder="Password"></p>
<p><button type="submit">Sign in</button></p>
</form></body></html>
""")


async def sign_on_page(request):
    target = request.query.get("target", "")
    if request.query.get("type") != "ios" or not target.endswith("://"):
        raise web.HTTPBadRequest(text="type=ios and a target scheme are expected\n")
    return _page(target)


def _answer(shared, state, user_id):
    token = state.issue_token(user_id)
    kind = shared["answer"]
    if kind == "token-eq":
        state.revoke(token)
        token += "=sso"
        state.tokens[token] = user_id
    query = {"no-token": f"c_user={user_id}", "empty-user": f"c_user=&token={token}",
             "token-semicolon": f"c_user={user_id}&token={token}%3Bx"}.get(kind, f"c_user={user_id}&token={quote(token, safe='')}")
    return query


async def sign_on(request):
    form = await request.post()
    target = form.get("target", "")
    state = request.app["state"]
    user = state.check_password(form.get("email", ""), form.get("password", ""))
    if user is None:
        return _page(target, "Wrong e-mail or password.")
    address = f"{target}?{_answer(request.app['ssologin'], state, user.id)}"
    return web.Response(content_type="text/html", text=f"""<!DOCTYPE html>
<html><head><title>{TITLE}</title></head><body><p>Signed in.</p>
<script>window.location.href = {address!r};</script></body></html>
""")


def _challenge(verifier):
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()


async def authorize(request):
    q = request.query
    redirect = q.get("redirect_uri", "")
    if urlsplit(redirect).hostname not in ("127.0.0.1", "localhost"):
        raise web.HTTPBadRequest(text="a loopback redirect_uri is expected\n")
    if q.get("code_challenge_method") != "S256" or not q.get("code_challenge"):
        raise web.HTTPBadRequest(text="an S256 code_challenge is expected\n")
    shared = request.app["ssologin"]
    code = secrets.token_hex(16)
    shared["codes"][code] = (q["code_challenge"], shared["google_email"])
    raise web.HTTPFound(f"{redirect}?{urlencode({'code': code, 'state': q.get('state', '')})}")


async def exchange(request):
    form = await request.post()
    shared = request.app["ssologin"]
    found = shared["codes"].pop(form.get("code", ""), None)
    verified = found is not None and _challenge(form.get("code_verifier", "")) == found[0]
    shared["exchanges"].append({"verified": verified})
    if not verified:
        return web.json_response({"error": "invalid_grant"}, status=400)
    token = "google-" + secrets.token_hex(16)
    state = request.app["state"]
    user = state.user_by_email(found[1])
    if user is not None and not shared["refuse"]:
        state.google_tokens[token] = user.id
    return web.json_response({"access_token": token, "token_type": "Bearer", "expires_in": 3600})


async def set_answer(request):
    body = await request.json()
    if body.get("answer") not in ANSWERS:
        raise web.HTTPBadRequest(text=f"answer is one of {ANSWERS}\n")
    request.app["ssologin"]["answer"] = body["answer"]
    return web.json_response({})


async def set_google(request):
    body = await request.json()
    shared = request.app["ssologin"]
    shared["google_email"] = body.get("email", shared["google_email"])
    shared["refuse"] = bool(body.get("refuse", False))
    return web.json_response({})


async def get_google(request):
    return web.json_response({"exchanges": request.app["ssologin"]["exchanges"]})
