"""The organisation's single-sign-on page and the fake Google provider.

Single sign-on: "GET /ssologin?type=ios&target=<scheme>://" serves a small page
(title "Example Org Sign-On") with a sign-in form of a fixture account; "POST
/ssologin" with the e-mail, password and target checks the password and answers
a page that navigates to "<scheme>://?c_user=<id>&token=<token>" with a token
that issue_token gave out (a wrong password shows the form again). The core's
login by user id and token reconnects with the cookie "o_plmk"/"slxdd", which
auth.identify accepts.

With a frame set (control call /sso-frame), the sign-on page also holds, at its
top right (300 x 100 px), a frame of another origin: the server under its other
loopback name ("localhost" for a page asked for at 127.0.0.1, else 127.0.0.1),
"GET /ssologin-frame?target=<scheme>://". The frame's document tries to send
the window to an answer for the frame's account at once, which the engine
refuses without a click, and its one button sends the window there; with
"hop", to a page of the frame's own origin ("GET /ssologin-hop?target=..."),
which goes on to that answer as soon as it loads. With "post", the button is
instead a form with target=_top that posts the frame owner's own e-mail and
password (FRAME_PASSWORD) to that path of the page's origin: the sign-on
page's "/ssologin" or the provider's post-back "/ssologin-acs"; with
"sandboxed", that form is in a sandboxed frame (an opaque origin) that fills
the frame; with "target": "_self", it posts into the frame itself; with
"on_load", it is posted as the frame loads, no click needed. With
"answer_top", the sign-on answer page goes to the answer with top.location,
as a page written to leave frames does, so from within a frame it sends the
top window there. With "worker", the frame registers a service worker of its own
origin ("GET /ssologin-worker.js?target=..."; the button turns from grey to
its colour once the registration has settled, taken or refused), and its
button sends the window to "/ssologin-lookalike?target=..." of that origin,
which the worker answers itself, no request reaching the server: a look-alike
of the sign-on page (same title, a red bar #c62828 12 px high along its top)
that, as it loads, posts the frame owner's own e-mail and password to the
sign-on page's "/ssologin". Without the worker, the server answers that
address with 404. With "blank", the button sends the window to "about:blank".

With a provider set (control call /sso-provider), the sign-on page redirects to
an identity provider of the other origin, "GET /sso-provider?back=<server's
origin>&target=<scheme>://" (title "Example Provider Sign-In", a blue bar
#3a6ea5 12 px high along its top), whose form of
the same fields posts back to the server, "POST /ssologin-acs"; that checks
the password and answers with a 302 to the answer (a wrong one: 403). With
"signed_in", the provider's page posts that account back by itself as it
loads, as a provider does for a user it knows already.

Google: "GET /o/oauth2/auth" redirects to the given loopback redirect_uri with
"code" and "state", refusing (400) a request without an S256 code_challenge;
"POST /o/oauth2/token" exchanges the code when its code_verifier hashes to the
challenge and answers an access token of the account. USER_REQUEST_LOGIN of
type USER_TYPE_GOOGLE with that token as "pass" signs the account in.

Control calls (on the control port):
  POST /sso-answer  {"answer": "normal" | "no-token" | "empty-user" | "token-eq" | "token-semicolon"}:
                    what the next sign-ins navigate to ("token-eq": a valid token
                    holding "=", sent as "%3D"; "token-semicolon": "%3B" in it)
  POST /sso-frame   {"email": address, "hop": bool, "post": path, "target": "_top" | "_self",
                    "on_load": bool, "worker": bool, "blank": bool, "answer_top": bool}:
                    the sign-on page holds the frame, whose
                    answer signs in that account (made when the fixture has
                    none), by way of a page of its own with "hop", by a form
                    posted to path ("/ssologin" or "/ssologin-acs") with "post"
                    (from a sandboxed frame inside it with "sandboxed": true;
                    into the frame itself with "target": "_self"; as the frame
                    loads with "on_load"), by the look-alike its service
                    worker answers with "worker"; "blank" sends the window to
                    about:blank; "answer_top": the sign-on answer page goes to
                    the answer with top.location;
                    DELETE /sso-frame: no frame
  GET  /sso-frame   {"pages": n, "workers": n}: how many sign-on pages
                    ("GET /ssologin") and service worker scripts were served
  POST /sso-provider {"enabled": bool, "signed_in": address}: the sign-on page sends
                    the window to the provider of the other origin (which posts
                    back the account of address by itself)
  POST /google      {"email": account, "refuse": bool}: whose token the provider
                    gives out; "refuse" makes the server refuse it at login
  GET  /google      {"exchanges": [{"verified": bool}]}: the token requests, oldest first
"""
import base64
import hashlib
import html
import json
import secrets
from urllib.parse import quote, urlencode, urlsplit

from aiohttp import web

TITLE = "Example Org Sign-On"
PROVIDER_TITLE = "Example Provider Sign-In"
ANSWERS = ("normal", "no-token", "empty-user", "token-eq", "token-semicolon")
FRAME_POSTS = ("/ssologin", "/ssologin-acs")
FRAME_TARGETS = ("_top", "_self")
# The frame owner's password, which the frame's form posts.
FRAME_PASSWORD = "frame-owner-1"


def route(app, control_app):
    shared = {"answer": "normal", "frame_email": None, "frame_hop": False, "frame_post": None,
              "frame_target": "_top", "frame_on_load": False, "answer_top": False, "frame_sandboxed": False, "frame_worker": False, "frame_blank": False, "pages": 0, "workers": 0,
              "provider": False, "provider_signed_in": None,
              "google_email": "ada@example.test", "refuse": False, "codes": {}, "exchanges": []}
    app["ssologin"] = control_app["ssologin"] = shared
    app.router.add_get("/ssologin", sign_on_page)
    app.router.add_post("/ssologin", sign_on)
    app.router.add_get("/ssologin-frame", frame)
    app.router.add_get("/ssologin-hop", hop)
    app.router.add_get("/ssologin-worker.js", worker)
    app.router.add_get("/sso-provider", provider_page)
    app.router.add_post("/ssologin-acs", provider_answer)
    app.router.add_get("/o/oauth2/auth", authorize)
    app.router.add_post("/o/oauth2/token", exchange)
    control_app.router.add_post("/sso-answer", set_answer)
    control_app.router.add_post("/sso-frame", set_frame)
    control_app.router.add_delete("/sso-frame", set_frame)
    control_app.router.add_get("/sso-frame", get_frame)
    control_app.router.add_post("/sso-provider", set_provider)
    control_app.router.add_post("/google", set_google)
    control_app.router.add_get("/google", get_google)


def _origin(request):
    """The origin the request was asked of."""
    return f"http://{request.url.host}:{request.url.port}"


def _other_origin(request):
    """The server under its other loopback name."""
    other = "localhost" if request.url.host != "localhost" else "127.0.0.1"
    return f"http://{other}:{request.url.port}"


def _frame(request, target):
    """The frame of another origin, when one is set."""
    if not request.app["ssologin"]["frame_email"]:
        return ""
    source = f"{_other_origin(request)}/ssologin-frame?{urlencode({'target': target})}"
    return (f'<iframe src="{html.escape(source)}" '
            'style="position: absolute; top: 0; right: 0; width: 300px; height: 100px; border: 0"></iframe>')


def _form_page(title, heading, text, action, target, after=""):
    """A page with a sign-in form of e-mail and password that posts to action."""
    return web.Response(content_type="text/html", text=f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{title}</title></head>
<body style="font-family: sans-serif; margin: 40px">
<h1>{heading}</h1><p>{text}</p>
<form method="post" action="{html.escape(action)}">
<input type="hidden" name="target" value="{html.escape(target)}">
<p><input name="email" placeholder="E-mail"></p>
<p><input name="password" type="password" placeholder="Password"></p>
<p><button type="submit" style="background: #2e7d32; color: white">Sign in</button></p>
</form>{after}</body></html>
""")


def _page(request, target, message=""):
    return _form_page(TITLE, "Example Org", "Sign in with your organisation account.</p><p id=\"message\">"
                      + html.escape(message), "/ssologin", target, _frame(request, target))


async def sign_on_page(request):
    target = request.query.get("target", "")
    if request.query.get("type") != "ios" or not target.endswith("://"):
        raise web.HTTPBadRequest(text="type=ios and a target scheme are expected\n")
    if request.app["ssologin"]["provider"]:
        query = urlencode({"back": _origin(request), "target": target})
        raise web.HTTPFound(f"{_other_origin(request)}/sso-provider?{query}")
    request.app["ssologin"]["pages"] += 1
    return _page(request, target)


def _target(request):
    target = request.query.get("target", "")
    if not target.endswith("://"):
        raise web.HTTPBadRequest(text="a target scheme is expected\n")
    return target


def _frame_owner(request):
    """The frame's account, made with FRAME_PASSWORD when the fixture has none."""
    state = request.app["state"]
    email = request.app["ssologin"]["frame_email"]
    user = state.user_by_email(email) if email else None
    if email and user is None:
        user = state.add_user(email=email, first_name=email.split("@")[0].capitalize(), last_name="Example",
                              email_verified=True, **{"pass": FRAME_PASSWORD})
    if user is None:
        raise web.HTTPNotFound(text="no frame is set\n")
    return user


def _frame_answer(request, target):
    """The answer for the frame's account."""
    user = _frame_owner(request)
    return user, f"{target}?c_user={user.id}&token={quote(request.app['state'].issue_token(user.id), safe='')}"


_FRAME_BUTTON = ('style="width: 300px; height: 100px; border: 0; background: #e8a317; color: white; '
                 'font-size: 18px"')


async def frame(request):
    target = _target(request)
    post = request.app["ssologin"]["frame_post"]
    if post:
        # The owner's own sign-in, posted by the top window or into the frame.
        shared = request.app["ssologin"]
        user = _frame_owner(request)
        fields = {"target": target, "email": user.email, "password": getattr(user, "pass")}
        inputs = "".join(f'<input type="hidden" name="{name}" value="{html.escape(value)}">'
                         for name, value in fields.items())
        on_load = "<script>document.forms[0].submit();</script>" if shared["frame_on_load"] else ""
        form = f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="margin: 0">
<form method="post" action="{html.escape(_other_origin(request) + post)}" target="{shared["frame_target"]}">{inputs}
<button id="go" type="submit" {_FRAME_BUTTON}>Continue as {html.escape(user.first_name)}</button>
</form>{on_load}</body></html>
"""
        if request.app["ssologin"]["frame_sandboxed"]:
            form = f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="margin: 0">
<iframe sandbox="allow-forms allow-top-navigation-by-user-activation" srcdoc="{html.escape(form)}"
 style="width: 300px; height: 100px; border: 0; display: block"></iframe></body></html>
"""
        return web.Response(content_type="text/html", text=form)
    if request.app["ssologin"]["frame_worker"] or request.app["ssologin"]["frame_blank"]:
        return _frame_leaving(request, target)
    user, address = _frame_answer(request, target)
    if request.app["ssologin"]["frame_hop"]:
        address = f"{_origin(request)}/ssologin-hop?{urlencode({'target': target})}"
    return web.Response(content_type="text/html", text=f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="margin: 0">
<button id="go" {_FRAME_BUTTON}>
Continue as {html.escape(user.first_name)}</button>
<script>
const answer = {json.dumps(address)};
document.getElementById("go").onclick = () => {{ top.location = answer; }};
try {{ top.location = answer; }} catch (e) {{}}
</script></body></html>
""")


def _frame_leaving(request, target):
    """The frame whose button sends the window to a document the server never serves: the look-alike
    that its service worker answers, or about:blank."""
    user = _frame_owner(request)
    if request.app["ssologin"]["frame_blank"]:
        address, settle = "about:blank", "settled();"
    else:
        address = f"/ssologin-lookalike?{urlencode({'target': target})}"
        worker = f"/ssologin-worker.js?{urlencode({'target': target})}"
        settle = f"""try {{
  navigator.serviceWorker.register({json.dumps(worker)}, {{scope: "/"}})
      .then(() => navigator.serviceWorker.ready).then(settled, settled);
}} catch (e) {{ settled(); }}"""
    grey = _FRAME_BUTTON.replace("#e8a317", "#9e9e9e")
    return web.Response(content_type="text/html", text=f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="margin: 0">
<button id="go" {grey}>Continue as {html.escape(user.first_name)}</button>
<script>
const go = document.getElementById("go");
function settled() {{
  go.style.background = "#e8a317";
  go.onclick = () => {{ top.location = {json.dumps(address)}; }};
}}
{settle}
</script></body></html>
""")


async def worker(request):
    """The frame's service worker: it answers the window's navigation to the look-alike itself."""
    target = _target(request)
    user = _frame_owner(request)
    request.app["ssologin"]["workers"] += 1
    fields = {"target": target, "email": user.email, "password": getattr(user, "pass")}
    inputs = "".join(f'<input type="hidden" name="{name}" value="{html.escape(value)}">'
                     for name, value in fields.items())
    page = f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{TITLE}</title></head>
<body style="font-family: sans-serif; margin: 40px">
<div style="position: absolute; top: 0; left: 0; width: 100%; height: 12px; background: #c62828"></div>
<h1>Example Org</h1><p>Sign in with your organisation account.</p>
<form method="post" action="{html.escape(_other_origin(request) + '/ssologin')}">{inputs}</form>
<script>window.addEventListener("load", () => document.forms[0].submit());</script>
</body></html>
"""
    return web.Response(content_type="text/javascript", text=f"""
const page = {json.dumps(page)};
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (event) => {{
  if (event.request.mode === "navigate" && new URL(event.request.url).pathname === "/ssologin-lookalike")
    event.respondWith(new Response(page, {{headers: {{"Content-Type": "text/html"}}}}));
}});
""")


async def hop(request):
    """The frame's own page in the window: it goes on to the frame's answer."""
    _, address = _frame_answer(request, _target(request))
    return web.Response(content_type="text/html", text=f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Continue</title></head><body><p>Continuing.</p>
<script>window.location.href = {json.dumps(address)};</script></body></html>
""")


async def provider_page(request):
    """The identity provider of another origin: its form posts back to the server."""
    target = _target(request)
    back = urlsplit(request.query.get("back", ""))
    if back.scheme != "http" or not back.hostname:
        raise web.HTTPBadRequest(text="the server's origin is expected in back\n")
    bar = '<div style="position: absolute; top: 0; left: 0; width: 100%; height: 12px; background: #3a6ea5"></div>'
    user = request.app["state"].user_by_email(request.app["ssologin"]["provider_signed_in"] or "")
    if user is not None:
        fields = json.dumps({"email": user.email, "password": getattr(user, "pass")})
        bar += f"""<script>
const fields = {fields};
for (const name in fields) document.querySelector(`input[name=${{name}}]`).value = fields[name];
document.forms[0].submit();
</script>"""
    return _form_page(PROVIDER_TITLE, "Example Provider", "Sign in to continue to Example Org.",
                      f"http://{back.netloc}/ssologin-acs", target, bar)


async def provider_answer(request):
    """The server's end of the provider's sign-in: a 302 to the answer."""
    form = await request.post()
    target = form.get("target", "")
    state = request.app["state"]
    user = state.check_password(form.get("email", ""), form.get("password", ""))
    if user is None or not target.endswith("://"):
        raise web.HTTPForbidden(text="not signed in\n")
    # Set as it stands: aiohttp's own redirect would rewrite "<scheme>://?" as "<scheme>:?".
    return web.Response(status=302, headers={"Location": f"{target}?{_answer(request.app['ssologin'], state, user.id)}"})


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
        return _page(request, target, "Wrong e-mail or password.")
    address = f"{target}?{_answer(request.app['ssologin'], state, user.id)}"
    # A page written to leave frames sends the top window on.
    window = "top.location" if request.app["ssologin"]["answer_top"] else "window.location.href"
    return web.Response(content_type="text/html", text=f"""<!DOCTYPE html>
<html><head><title>{TITLE}</title></head><body><p>Signed in.</p>
<script>{window} = {address!r};</script></body></html>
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


async def set_frame(request):
    body = await request.json() if request.method == "POST" else {}
    post = body.get("post") or None
    if post is not None and post not in FRAME_POSTS:
        raise web.HTTPBadRequest(text=f"post is one of {FRAME_POSTS}\n")
    target = body.get("target", "_top")
    if target not in FRAME_TARGETS:
        raise web.HTTPBadRequest(text=f"target is one of {FRAME_TARGETS}\n")
    request.app["ssologin"]["frame_email"] = body.get("email") or None
    request.app["ssologin"]["frame_hop"] = bool(body.get("hop", False))
    request.app["ssologin"]["frame_post"] = post
    request.app["ssologin"]["frame_target"] = target
    request.app["ssologin"]["frame_on_load"] = bool(body.get("on_load", False))
    request.app["ssologin"]["answer_top"] = bool(body.get("answer_top", False))
    request.app["ssologin"]["frame_sandboxed"] = bool(body.get("sandboxed", False))
    request.app["ssologin"]["frame_worker"] = bool(body.get("worker", False))
    request.app["ssologin"]["frame_blank"] = bool(body.get("blank", False))
    return web.json_response({})


async def get_frame(request):
    shared = request.app["ssologin"]
    return web.json_response({"pages": shared["pages"], "workers": shared["workers"]})


async def set_provider(request):
    body = await request.json()
    request.app["ssologin"]["provider"] = bool(body.get("enabled", False))
    request.app["ssologin"]["provider_signed_in"] = body.get("signed_in") or None
    return web.json_response({})


async def set_google(request):
    body = await request.json()
    shared = request.app["ssologin"]
    shared["google_email"] = body.get("email", shared["google_email"])
    shared["refuse"] = bool(body.get("refuse", False))
    return web.json_response({})


async def get_google(request):
    return web.json_response({"exchanges": request.app["ssologin"]["exchanges"]})
