#!/usr/bin/python3
"""The protocol test server against clients we did not write: aiohttp's web-socket
client (with permessage-deflate) and its HTTP client. Each test starts its own
server, so no test sees another's changes. CTest runs each class as a test of its
own, under a limit of its own."""
import ast
import asyncio
import base64
import ctypes
import hashlib
import hmac
import html
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest
from urllib.parse import unquote, urlsplit

import aiohttp
from google.protobuf import text_format

import boarddef_pb2 as pb
import starter

HERE = os.path.dirname(os.path.abspath(__file__))
ADA = "U0000000000000000000001"
ADA_TOKEN = "fixture-token-ada-0001"
ENGINE, TRAVEL = "B0000000000000000000001", "B0000000000000000000002"
PROTOBUF = "application/x-protobuf"
# The tree's factor for the deadlines of tests' waits (testing/TestTime.h).
TIME_FACTOR = starter.time_factor()


def within(seconds):
    """A deadline of this file's waits: seconds times the time factor."""
    return seconds * TIME_FACTOR


def end_with_this_process():
    """In a child before it runs its program: SIGTERM when this process ends,
    also when the test runner kills it at its limit."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def request(request_type, sequence, **fields):
    message = pb.ClientRequest(type=request_type, sequence=sequence)
    for name, value in fields.items():
        getattr(message, name).CopyFrom(value)
    return message


def login_request(sequence, password="lovelace-1815"):
    user = pb.User(email="ADA@example.test")
    setattr(user, "pass", password)
    return request(pb.USER_REQUEST_LOGIN, sequence, object=pb.CacheObject(user=user))


def subscribe_request(sequence, board_id, revision=0):
    return request(pb.BOARD_REQUEST_SUBSCRIBE, sequence, object=pb.CacheObject(board=pb.Board(id=board_id, revision=revision)))


def parse(data):
    response = pb.ClientResponse()
    response.ParseFromString(data)
    return response


class Server:
    """One server process and an HTTP session for talking to it."""

    def __init__(self, *args):
        self.process = None
        # Forked by the test run's starter where one listens: a start of its
        # own takes a busy core most of a second.
        if os.environ.get("QV_SERVER_STARTER"):
            try:
                self.process = starter.Started(os.environ["QV_SERVER_STARTER"], args)
            except OSError:
                pass
        if self.process is None:
            self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "server.py"), *args],
                                            stdout=subprocess.PIPE, text=True, preexec_fn=end_with_this_process)
        words = self.process.stdout.readline().split()
        assert words[:1] == ["listening"], words
        self.port, self.control_port = int(words[1]), int(words[2])
        self.url = f"http://127.0.0.1:{self.port}"
        self.session = None  # made on the test's event loop

    async def close(self):
        await self.session.close()
        self.process.terminate()
        self.process.stdout.close()
        assert self.process.wait(within(10)) == 0

    async def control(self, method, path, body=None, expect=200):
        async with self.session.request(method, f"http://127.0.0.1:{self.control_port}{path}", json=body) as r:
            body = await r.json() if r.status == 200 else await r.text()
            assert r.status == expect, (r.status, body)
            return body

    async def post(self, message, cookies=None, query=""):
        """One long-polling exchange: (HTTP response, its ClientResponse)."""
        headers = {"Content-Type": PROTOBUF, "Accept": PROTOBUF}
        if cookies:
            headers["Cookie"] = cookies
        async with self.session.post(self.url + "/board" + query, data=message.SerializeToString(),
                                     headers=headers) as r:
            self.last_cookies = r.headers.getall("Set-Cookie", [])
            return r, parse(await r.read())


class ServerTest(unittest.IsolatedAsyncioTestCase):
    server_args = ("--hold", "3")

    def setUp(self):
        self.server = Server(*self.server_args)

    async def asyncSetUp(self):
        # The test case runs its loop in debug mode, whose checks of every
        # callback cost more than the cases take; no case here needs them.
        asyncio.get_running_loop().set_debug(False)
        self.server.session = aiohttp.ClientSession()

    async def asyncTearDown(self):
        await self.server.close()

    async def connect(self, query="", **kwargs):
        ws = await self.server.session.ws_connect(self.server.url.replace("http", "ws") + "/board" + query,
                                                   compress=15, **kwargs)
        return ws, await self.receive(ws)

    async def receive(self, ws):
        message = await asyncio.wait_for(ws.receive(), within(10))
        self.assertEqual(message.type, aiohttp.WSMsgType.BINARY, message)
        return parse(message.data)

    async def exchange(self, ws, message):
        await ws.send_bytes(message.SerializeToString())
        return await self.receive(ws)

    async def until_answer(self, ws, message):
        """The pushes that came before the answer to message, and the answer."""
        await ws.send_bytes(message.SerializeToString())
        pushed = []
        while not pushed or pushed[-1].sequence != message.sequence:
            pushed.append(await self.receive(ws))
        return pushed[:-1], pushed[-1]


class DraftDeflateNameTest(ServerTest):
    server_args = ("--hold", "3", "--deflate-name", "permessage-deflate-draft-18")

    async def handshake(self, extensions):
        """A raw upgrade offering those extensions: (status line, headers by lower-case name)."""
        reader, writer = await asyncio.open_connection("127.0.0.1", self.server.port)
        key = base64.b64encode(os.urandom(16)).decode()
        writer.write((f"GET /board?access_token=fixture-token-ada-0001 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                      f"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Extensions: {extensions}\r\n\r\n").encode())
        head = (await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), within(10))).decode()
        writer.close()
        lines = head.split("\r\n")
        headers = {line.split(":", 1)[0].lower(): line.split(":", 1)[1].strip() for line in lines[1:] if ":" in line}
        accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
        self.assertEqual(headers.get("sec-websocket-accept"), accept.decode())
        return lines[0], headers

    async def test_takes_deflate_only_under_the_draft_name_and_answers_under_it(self):
        for offer, answered in [
            ("permessage-deflate; client_max_window_bits, permessage-deflate-draft-18", "permessage-deflate-draft-18"),
            ("permessage-deflate-draft-18", "permessage-deflate-draft-18"),
            ("permessage-deflate; client_max_window_bits", None),
        ]:
            with self.subTest(offer=offer):
                status, headers = await self.handshake(offer)
                self.assertIn(" 101 ", status)
                extension = headers.get("sec-websocket-extensions")
                self.assertEqual(extension and extension.split(";")[0], answered)
        # A client that knows only the RFC's name talks without compression.
        ws, connected = await self.connect()
        self.assertEqual(ws.compress, 0)
        self.assertEqual(connected.code, pb.RESPONSE_CONNECTION_TOKEN_VERIFIED)
        await ws.close()


class WebSocketTest(ServerTest):
    async def test_logs_in_with_deflate_subscribes_and_receives_only_its_board_pushes(self):
        ws, connected = await self.connect()
        self.assertEqual(ws.compress, 15)  # permessage-deflate in force
        self.assertEqual((connected.type, connected.code), (pb.CLIENT_REQUEST_CONNECT, pb.RESPONSE_CONNECTION_TOKEN_VERIFIED))
        self.assertFalse(connected.HasField("object"))
        self.assertEqual(connected.session_id, connected.sequence)

        refused = await self.exchange(ws, login_request("login-1", "wrong"))
        self.assertEqual((refused.code, refused.sequence), (pb.RESPONSE_ERROR_PERMISSION, "login-1"))
        logged_in = await self.exchange(ws, login_request("login-2"))
        self.assertEqual((logged_in.code, logged_in.type, logged_in.sequence), (200, pb.USER_REQUEST_LOGIN, "login-2"))
        self.assertEqual(logged_in.object.user.id, ADA)
        self.assertEqual(len(logged_in.object.user.tokens), 1)
        self.assertFalse(logged_in.object.user.HasField("pass"))

        subscribed = await self.exchange(ws, subscribe_request("sub-1", ENGINE))
        self.assertEqual((subscribed.code, subscribed.sequence), (200, "sub-1"))
        self.assertEqual([p.name for p in subscribed.object.board.pages], ["Mill", "Store"])
        self.assertEqual(subscribed.object.board.revision, 5)
        current = await self.exchange(ws, subscribe_request("sub-2", ENGINE, 5))
        self.assertEqual(list(current.object.board.pages), [])

        # A change of a board it does not follow never arrives; the next one does.
        await self.server.control("POST", "/push", {"object": f'board {{ id: "{TRAVEL}" name: "Elsewhere" }}'})
        await self.server.control("POST", "/push", {"object": f'board {{ id: "{ENGINE}" pages {{ name: "Gears" sequence: 30 }} }}'})
        pushed = await self.receive(ws)
        self.assertEqual((pushed.code, pushed.sequence), (pb.RESPONSE_SUBSCRIPTION_DATA, "sub-2"))
        self.assertEqual(pushed.object.board.id, ENGINE)
        self.assertEqual([p.name for p in pushed.object.board.pages], ["Gears"])
        self.assertEqual(pushed.object.board.revision, 7)
        await ws.close()

    async def test_connect_answer_follows_the_credentials(self):
        cases = [
            ("?access_token=" + ADA_TOKEN, {}, pb.RESPONSE_CONNECTION_TOKEN_VERIFIED, ADA),
            ("", {"Cookie": f"c_user={ADA}; token={ADA_TOKEN}"}, pb.RESPONSE_CONNECTION_TOKEN_VERIFIED, ADA),
            ("", {"Cookie": f"o_plmk={ADA}; slxdd={ADA_TOKEN}"}, pb.RESPONSE_CONNECTION_TOKEN_VERIFIED, ADA),
            ("?access_token=not-a-token", {}, pb.RESPONSE_ERROR_INVALID_TOKEN, ""),
            ("", {"Cookie": f"c_user=U-someone-else; token={ADA_TOKEN}"}, pb.RESPONSE_ERROR_INVALID_TOKEN, ""),
        ]
        for query, headers, code, user_id in cases:
            with self.subTest(query=query, headers=headers):
                ws, connected = await self.connect(query, headers=headers)
                self.assertEqual((connected.type, connected.code), (pb.CLIENT_REQUEST_CONNECT, code))
                self.assertEqual(connected.object.user.id, user_id)
                if user_id:
                    self.assertEqual(list(connected.object.user.tokens), [ADA_TOKEN])
                await ws.close()

    async def test_pushes_a_change_of_the_signed_in_user(self):
        ws, _ = await self.connect("?access_token=" + ADA_TOKEN)
        await self.server.control("POST", "/push", {"object": f'user {{ id: "{ADA}" title: "Countess" }}'})
        pushed = await self.receive(ws)
        self.assertEqual((pushed.code, pushed.object.user.id, pushed.object.user.title),
                         (pb.RESPONSE_SUBSCRIPTION_DATA, ADA, "Countess"))
        await ws.close()

    async def test_answers_the_user_cap_and_the_global_services(self):
        ws, _ = await self.connect("?access_token=" + ADA_TOKEN)
        await ws.send_bytes(request(pb.USER_REQUEST_READ_CAP, "cap").SerializeToString())
        capped = await self.receive(ws)
        self.assertEqual((capped.sequence, capped.code), ("cap", pb.RESPONSE_SUCCESS))
        self.assertEqual(capped.object.user.cap.client_max_body_size, 52428800)
        await ws.close()
        async with self.server.session.get(self.server.url + "/service/globalconfig.json") as r:
            services = (await r.json())["services"]
        self.assertEqual([(s["name"], s["displayName"]) for s in services],
                         [("box", ""), ("drive", "Drive"), ("drive", "Team Drive")])

    async def test_sign_up_codes_go_to_new_addresses_only(self):
        ws, _ = await self.connect("?access_token=" + ADA_TOKEN)

        async def ask(request_type, sequence, email, code=None):
            user = pb.User(email=email)
            if code is not None:
                user.email_verification_code = code
            await ws.send_bytes(request(request_type, sequence, object=pb.CacheObject(user=user)).SerializeToString())
            return (await self.receive(ws)).code

        self.assertEqual(await ask(pb.USER_REQUEST_RESEND_VERIFICATION_CODE_EMAIL, "taken", "ada@example.test"),
                         pb.RESPONSE_ERROR_CONFLICT)
        self.assertEqual(await ask(pb.USER_REQUEST_VERIFY_EMAIL_CODE, "unsent", "new@example.test", "2468"),
                         pb.RESPONSE_ERROR_NOT_FOUND)
        self.assertEqual(await ask(pb.USER_REQUEST_RESEND_VERIFICATION_CODE_EMAIL, "send", "new@example.test"),
                         pb.RESPONSE_SUCCESS)
        self.assertEqual(await ask(pb.USER_REQUEST_VERIFY_EMAIL_CODE, "wrong", "new@example.test", "1357"),
                         pb.RESPONSE_ERROR_INVALID_REQUEST)
        self.assertEqual(await ask(pb.USER_REQUEST_VERIFY_EMAIL_CODE, "right", "new@example.test", "2468"),
                         pb.RESPONSE_SUCCESS)
        await ws.close()

    async def test_drop_closes_the_socket(self):
        ws, _ = await self.connect()
        self.assertEqual(await self.server.control("POST", "/drop", {"transport": "ws"}), {"dropped": 1})
        message = await asyncio.wait_for(ws.receive(), within(10))
        self.assertEqual((message.type, message.data), (aiohttp.WSMsgType.CLOSE, 1001))


class LongPollingTest(ServerTest):
    async def test_logs_in_verifies_the_token_and_gets_a_held_poll_answered_by_a_push(self):
        http, logged_in = await self.server.post(login_request("login-1"))
        self.assertEqual((http.status, http.content_type), (200, PROTOBUF))
        self.assertEqual((logged_in.code, logged_in.type, logged_in.sequence), (200, pb.USER_REQUEST_LOGIN, "login-1"))
        token = logged_in.object.user.tokens[0]
        self.assertIn(f"token={token}; Path=/; HttpOnly", self.server.last_cookies)
        cookie = f"c_user={ADA}; token={token};"

        verify = request(pb.USER_REQUEST_VERIFY_TOKEN, "verify-1")
        verify.params.add(name=pb.USER_REQUEST_READ_SET_COOKIE)
        _, verified = await self.server.post(verify, cookie)
        self.assertEqual((verified.code, verified.sequence, verified.object.user.id), (200, "verify-1", ADA))
        _, refused = await self.server.post(verify)
        self.assertEqual(refused.code, pb.RESPONSE_ERROR_INVALID_TOKEN)

        poll = request(pb.BOARD_REQUEST_SUBSCRIBE_MULTIPLE, "poll-1")
        poll.object.user.id, poll.object.user.revision = ADA, 3
        poll.object.user.boards.add().board.CopyFrom(pb.Board(id=ENGINE, revision=5))
        held = asyncio.create_task(self.server.post(poll, cookie))
        await asyncio.sleep(0.3)
        self.assertFalse(held.done())
        started = time.monotonic()
        await self.server.control("POST", "/push", {"object": f'board {{ id: "{ENGINE}" name: "Renamed" }}'})
        _, answered = await asyncio.wait_for(held, within(10))
        self.assertLess(time.monotonic() - started, within(2))
        self.assertEqual((answered.code, answered.type, answered.sequence), (200, pb.BOARD_REQUEST_SUBSCRIBE_MULTIPLE, "poll-1"))
        self.assertEqual((answered.object.board.name, answered.object.board.revision), ("Renamed", 6))

    async def test_a_poll_without_news_waits_for_the_hold_time_unless_it_says_no_hang(self):
        poll = request(pb.BOARD_REQUEST_SUBSCRIBE_MULTIPLE, "poll-1")
        poll.object.user.boards.add().board.CopyFrom(pb.Board(id=ENGINE, revision=5))
        for no_hang, least, most in ((True, 0, 1), (False, 2.5, 6)):
            with self.subTest(no_hang=no_hang):
                if no_hang:
                    poll.params.add(name=pb.SUBSCRIBE_REQUEST_NOHANG)
                started = time.monotonic()
                _, answered = await self.server.post(poll, query="?access_token=" + ADA_TOKEN)
                self.assertTrue(least <= time.monotonic() - started < within(most))
                self.assertEqual((answered.code, answered.HasField("object")), (200, False))
                del poll.params[:]

    async def test_drop_closes_a_held_poll_unanswered(self):
        poll = request(pb.BOARD_REQUEST_SUBSCRIBE_MULTIPLE, "poll-1")
        poll.object.user.boards.add().board.CopyFrom(pb.Board(id=ENGINE, revision=5))
        held = asyncio.create_task(self.server.post(poll, query="?access_token=" + ADA_TOKEN))
        while not (await self.server.control("GET", "/connections"))["connections"]:
            await asyncio.sleep(0.05)
        self.assertEqual(await self.server.control("POST", "/drop", {"transport": "poll"}), {"dropped": 1})
        with self.assertRaises(aiohttp.ClientError):
            await asyncio.wait_for(held, within(2))

    async def test_a_body_that_is_no_request_is_refused(self):
        async with self.server.session.post(self.server.url + "/board", data=b"\xff\xff\xff",
                                            headers={"Content-Type": PROTOBUF}) as r:
            self.assertEqual(r.status, 400)
            self.assertEqual(parse(await r.read()).code, pb.RESPONSE_ERROR_INVALID_REQUEST)


class DownTest(ServerTest):
    async def test_down_closes_and_refuses_connections_until_lifted_and_keeps_the_tokens(self):
        ws, _ = await self.connect()
        _, logged_in = await self.server.post(login_request("login-1"))
        token = logged_in.object.user.tokens[0]
        self.assertEqual(await self.server.control("POST", "/down", {}), {"dropped": 1})
        message = await asyncio.wait_for(ws.receive(), within(10))
        self.assertEqual((message.type, message.data), (aiohttp.WSMsgType.CLOSE, 1001))
        poll = request(pb.BOARD_REQUEST_SUBSCRIBE_MULTIPLE, "poll-1")
        for attempt in (self.connect, lambda: self.server.post(poll, query="?access_token=" + token)):
            with self.assertRaises(aiohttp.ClientError):
                await asyncio.wait_for(attempt(), within(10))
        self.assertEqual(await self.server.control("GET", "/connections"), {"connections": []})

        self.assertEqual(await self.server.control("DELETE", "/down"), {})
        ws, connected = await self.connect(f"?access_token={token}")
        self.assertEqual((connected.code, connected.type), (pb.RESPONSE_CONNECTION_TOKEN_VERIFIED, pb.CLIENT_REQUEST_CONNECT))
        await ws.close()


class ControlTest(ServerTest):
    async def test_delay_and_failure_rules_apply_to_their_type_only(self):
        ws, _ = await self.connect("?access_token=" + ADA_TOKEN)
        await self.server.control("POST", "/rules", {"type": "USER_REQUEST_READ", "delay_ms": 600})
        await self.server.control("POST", "/rules", {"type": "USER_REQUEST_UPDATE", "code": 503, "message": "busy", "times": 1})
        await ws.send_bytes(request(pb.USER_REQUEST_READ, "slow").SerializeToString())
        started = time.monotonic()
        failed = await self.exchange(ws, request(pb.USER_REQUEST_UPDATE, "update-1"))
        self.assertEqual((failed.code, failed.message, failed.sequence), (503, "busy", "update-1"))
        second = await self.exchange(ws, request(pb.USER_REQUEST_UPDATE, "update-2"))
        self.assertEqual((second.code, second.sequence), (200, "update-2"))
        slow = await self.receive(ws)
        self.assertEqual((slow.code, slow.type, slow.sequence), (200, pb.USER_REQUEST_READ, "slow"))
        self.assertGreaterEqual(time.monotonic() - started, 0.5)
        await ws.close()

    async def test_a_drop_rule_closes_the_long_poll_unanswered(self):
        await self.server.control("POST", "/rules", {"type": "USER_REQUEST_LOGIN", "drop": True})
        with self.assertRaises(aiohttp.ClientError):
            await self.server.post(login_request("login-1"))
        await self.server.control("DELETE", "/rules")
        _, answered = await self.server.post(login_request("login-2"))
        self.assertEqual(answered.code, 200)

    async def test_bad_rules_and_pushes_are_refused(self):
        cases = [
            ("/rules", {"type": "NO_SUCH_REQUEST"}),
            ("/rules", {"type": "USER_REQUEST_READ", "code": 201}),
            ("/rules", {"type": "USER_REQUEST_READ", "sleep": 1}),
            ("/push", {"object": "board { nonsense: 1 }"}),
            ("/push", {"object": 'user { id: "U-nobody" }'}),
            ("/push", {}),
        ]
        for path, body in cases:
            with self.subTest(path=path, body=body):
                await self.server.control("POST", path, body, expect=400)

    async def test_reads_what_arrived_decoded_with_secrets_hidden(self):
        ws, _ = await self.connect()
        await self.exchange(ws, login_request("login-1"))
        await self.server.post(subscribe_request("sub-1", ENGINE), query="?access_token=" + ADA_TOKEN)
        arrived = (await self.server.control("GET", "/requests"))["requests"]
        self.assertEqual([(r["transport"], r["type"], r["sequence"]) for r in arrived],
                         [("ws", "USER_REQUEST_LOGIN", "login-1"), ("poll", "BOARD_REQUEST_SUBSCRIBE", "sub-1")])
        self.assertIn('pass: "***"', arrived[0]["text"])
        self.assertNotIn("lovelace", str(arrived))
        self.assertEqual(arrived[1]["json"]["object"]["board"]["id"], ENGINE)
        self.assertEqual(arrived[1]["user_id"], ADA)
        only = (await self.server.control("GET", "/requests?type=BOARD_REQUEST_SUBSCRIBE"))["requests"]
        self.assertEqual([r["sequence"] for r in only], ["sub-1"])
        await self.server.control("DELETE", "/requests")
        self.assertEqual((await self.server.control("GET", "/requests"))["requests"], [])
        await ws.close()


class HttpEndpointTest(ServerTest):
    def signed(self, path, subject, secret="test-client-secret", **query):
        timestamp = str(int(time.time() * 1000))
        digest = hmac.new(secret.encode(), ("test-client" + subject + timestamp).encode(), hashlib.sha256).digest()
        signature = base64.b64encode(digest).decode().replace("/", "_").replace("+", "-").rstrip("=")
        params = {"client_id": "test-client", **query, "timestamp": timestamp, "signature": signature}
        return self.server.session.get(self.server.url + path, params=params, allow_redirects=False)

    async def test_client_login_redirects_with_a_token_that_signs_in(self):
        async with self.signed("/user/appuserlogin", "ada@example.test", email="ada@example.test",
                               **{"pass": "lovelace-1815"}) as r:
            self.assertEqual(r.status, 302)
            fragment = r.headers["Location"].split("#", 1)[1]
        fields = dict(item.split("=", 1) for item in fragment.split("&"))
        self.assertEqual((fields["token_type"], fields["expires_in"]), ("bearer", "3600"))
        ws, connected = await self.connect("?access_token=" + fields["access_token"])
        self.assertEqual(connected.object.user.id, ADA)
        await ws.close()

    async def test_client_logins_with_a_bad_signature_or_password_are_refused(self):
        cases = [
            ("/user/appuserlogin", "ada@example.test", "wrong-secret", {"email": "ada@example.test", "pass": "lovelace-1815"}),
            ("/user/appuserlogin", "ada@example.test", "test-client-secret", {"email": "ada@example.test", "pass": "nope"}),
            ("/user/appgrouplogin", "someone", "wrong-secret", {"unique_id": "someone"}),
        ]
        for path, subject, secret, query in cases:
            with self.subTest(path=path, query=query):
                async with self.signed(path, subject, secret, **query) as r:
                    self.assertEqual(r.status, 401)

    async def test_group_login_creates_the_app_user_once(self):
        users = set()
        for _ in range(2):
            async with self.signed("/user/appgrouplogin", "app-user-7", unique_id="app-user-7", first_name="Seven") as r:
                token = r.headers["Location"].split("access_token=", 1)[1].split("&")[0]
            ws, connected = await self.connect("?access_token=" + token)
            users.add(connected.object.user.id)
            await ws.close()
        self.assertEqual(len(users), 1)
        self.assertNotIn(ADA, users)

    async def test_a_ranged_rule_is_for_resumes_only(self):
        await self.server.control("POST", "/transfers", {"status": 503, "times": 1, "ranged": True})
        link = self.server.url + "/downloads/r?size=300&version=2"
        resume = {"Range": "bytes=100-", "If-Range": '"2-300"'}
        # A whole request (a resend of the first, say) is served and leaves the rule for the resume.
        for headers, status, length in ((None, 200, 300), (None, 200, 300), (resume, 503, None), (resume, 206, 200)):
            async with self.server.session.get(link, headers=headers) as r:
                body = await r.read()
                self.assertEqual(r.status, status)
                if length is not None:
                    self.assertEqual(len(body), length)
        seen = (await self.server.control("GET", "/downloads"))["downloads"]
        self.assertEqual([entry["status"] for entry in seen], [200, 200, 503, 206])

    async def test_a_redirect_rule_sends_any_path_on_once_and_downloads_say_which_host_was_asked(self):
        other = self.server.url.replace("127.0.0.1", "localhost")
        await self.server.control("POST", "/redirects", {"path": "/downloads/moved",
                                                         "location": other + "/downloads/moved?size=5", "times": 1})
        async with self.server.session.get(self.server.url + "/downloads/moved?size=5",
                                           allow_redirects=False) as r:
            self.assertEqual((r.status, r.headers["Location"]), (302, other + "/downloads/moved?size=5"))
        async with self.server.session.get(other + "/downloads/moved?size=5", headers={"Cookie": "a=b"}) as r:
            self.assertEqual((r.status, len(await r.read())), (200, 5))
        seen = (await self.server.control("GET", "/downloads"))["downloads"]
        port = self.server.url.rsplit(":", 1)[1]
        self.assertEqual([(entry["host"], entry["cookie"]) for entry in seen], [(f"localhost:{port}", "a=b")])

    async def test_uploads_come_back_as_downloads(self):
        cookie = {"Cookie": f"c_user={ADA}; token={ADA_TOKEN}"}
        path = f"/board/{ENGINE}/upload"
        async with self.server.session.post(self.server.url + path + "?type=original&name=a.bin",
                                            data=b"\x00raw bytes", headers=cookie) as r:
            self.assertEqual((r.status, parse(await r.read()).code), (200, 200))
        async with self.server.session.get(self.server.url + path, headers=cookie) as r:
            self.assertEqual((r.status, await r.read()), (200, b"\x00raw bytes"))

        form = aiohttp.FormData()
        form.add_field("request", request(pb.BOARD_REQUEST_UPDATE, "upload-1").SerializeToString(),
                       content_type=PROTOBUF)
        form.add_field("original", b"page bytes", filename="page.png", content_type="image/png")
        async with self.server.session.post(self.server.url + "/board", data=form, headers=cookie) as r:
            answered = parse(await r.read())
        self.assertEqual((answered.code, answered.type, answered.sequence), (200, pb.BOARD_REQUEST_UPDATE, "upload-1"))
        arrived = (await self.server.control("GET", "/requests"))["requests"]
        self.assertEqual([(r["transport"], r["sequence"]) for r in arrived], [("http", "upload-1")])

    async def test_a_held_upload_is_answered_only_once_released(self):
        cookie = {"Cookie": f"c_user={ADA}; token={ADA_TOKEN}"}
        await self.server.control("POST", "/transfers", {"mode": "hold", "times": 1})
        held = asyncio.ensure_future(self.server.session.post(
            self.server.url + f"/board/{ENGINE}/held?type=original&name=h.bin", data=b"held", headers=cookie))
        # A short look: answered at once, it would be done well within it.
        done, _ = await asyncio.wait([held], timeout=0.5)
        self.assertFalse(done)

        async def held_one():
            while (await self.server.control("GET", "/transfers"))["held"] != 1:
                await asyncio.sleep(0.05)
        await asyncio.wait_for(held_one(), within(30))
        await self.server.control("POST", "/transfers/release")
        async with await asyncio.wait_for(held, within(30)) as r:
            self.assertEqual((r.status, parse(await r.read()).code), (200, 200))
        self.assertEqual(await self.server.control("GET", "/transfers"), {"held": 0})
        kept = (await self.server.control("GET", "/uploads"))["uploads"]
        self.assertEqual([u["path"] for u in kept], [f"/board/{ENGINE}/held"])

    async def test_armed_refusals_answer_the_next_uploads_of_their_kind_after_keeping_them(self):
        cookie = {"Cookie": f"c_user={ADA}; token={ADA_TOKEN}"}
        board_path = f"/board/{ENGINE}/reply/transaction/7/voice.m4a"
        await self.server.control("POST", "/board-uploads/refuse", {"code": 403, "detail_code": 2050})
        await self.server.control("POST", "/user-uploads/refuse", {"code": 400, "detail_code": 2040, "times": 2})
        await self.server.control("POST", "/board-uploads/refuse", {"code": 7, "detail_code": 2050}, expect=400)
        cases = [(board_path, (403, 2050)), (board_path, (200, 0)), ("/user/upload?name=a.png", (400, 2040)),
                 ("/user/upload?name=b.png", (400, 2040)), ("/user/upload?name=c.png", (200, 0))]
        for path, expected in cases:
            with self.subTest(path=path):
                async with self.server.session.post(self.server.url + path, data=b"media", headers=cookie) as r:
                    answered = parse(await r.read())
                    self.assertEqual((r.status, answered.code, answered.detail_code), (200, *expected))
        kept = (await self.server.control("GET", "/uploads"))["uploads"]
        self.assertEqual([u["path"] for u in kept], [path.split("?")[0] for path, _ in cases])

    async def test_a_signature_upload_becomes_the_users_signature_unless_refused(self):
        cookie = {"Cookie": f"c_user={ADA}; token={ADA_TOKEN}"}
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        await self.server.control("POST", "/user-uploads/refuse", {"code": 400})
        for content in (b"refused", b"\x89PNG signature"):
            async with self.server.session.post(self.server.url + "/user/upload?name=s.png&type=signature",
                                                data=content, headers=cookie) as r:
                answered = parse(await r.read())
        self.assertEqual(answered.code, 200)
        pushed = (await self.receive(ws)).object.user
        self.assertEqual(len(pushed.resources), 1)
        self.assertEqual((pushed.signature, pushed.resources[0].hash),
                         (pushed.resources[0].sequence, hashlib.md5(b"\x89PNG signature").hexdigest()))
        async with self.server.session.get(self.server.url + "/user/signature", headers=cookie) as r:
            self.assertEqual((r.status, await r.read()), (200, b"\x89PNG signature"))
        await ws.close()

    async def test_a_cover_becomes_the_boards_and_its_entries_cover_unless_refused(self):
        cookie = {"Cookie": f"c_user={ADA}; token={ADA_TOKEN}"}
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        self.assertEqual((await self.exchange(ws, subscribe_request("sub-1", ENGINE))).code, 200)
        await self.server.control("POST", "/board-uploads/refuse", {"code": 403, "detail_code": 2050})
        cover = f"/board/upload?id={ENGINE}&type=cover&client_uuid=C1&name=c.png&width=40&height=30"
        answers = []
        for content in (b"refused", b"\x89PNG cover"):
            async with self.server.session.post(self.server.url + cover, data=content, headers=cookie) as r:
                answered = parse(await r.read())
                answers.append((r.status, answered.code, answered.detail_code))
        self.assertEqual(answers, [(200, 403, 2050), (200, 200, 0)])
        # Only the cover taken is pushed: the board's, then the user's entry.
        board, user = (await self.receive(ws)).object.board, (await self.receive(ws)).object.user
        self.assertEqual(len(board.resources), 1)
        resource = board.resources[0]
        self.assertEqual((board.thumbnail, resource.type, resource.hash, resource.client_uuid, resource.width),
                         (resource.sequence, pb.BOARD_RESOURCE_COVER, hashlib.md5(b"\x89PNG cover").hexdigest(),
                          "C1", 40))
        [entry] = [e for e in user.boards if e.board.id == ENGINE]
        shown = [r for r in entry.board.resources if r.sequence == entry.board.thumbnail]
        self.assertEqual([(r.sequence, r.hash) for r in shown], [(resource.sequence, resource.hash)])
        for path in (f"/board/{ENGINE}/{resource.sequence}", f"/user/board/{entry.sequence}/{resource.sequence}"):
            async with self.server.session.get(self.server.url + path, headers=cookie) as r:
                self.assertEqual((r.status, await r.read()), (200, b"\x89PNG cover"), path)
        await ws.close()

    async def test_an_uploaded_pages_files_become_its_resources_served_where_the_page_names_them(self):
        cookie = {"Cookie": f"c_user={ADA}; token={ADA_TOKEN}"}
        change = pb.Board(id=ENGINE)
        change.page_groups.add(client_uuid="F-NEW", name="Photo")
        change.pages.add(client_uuid="P-NEW", page_group="F-NEW", page_type=pb.PAGE_TYPE_IMAGE,
                         thumbnail_path="/tmp/client/t.png", original_path="/tmp/client/o.png")
        form = aiohttp.FormData()
        form.add_field("request", request(pb.BOARD_REQUEST_UPLOAD_PAGE, "page-1",
                                          object=pb.CacheObject(board=change)).SerializeToString(),
                       content_type=PROTOBUF)
        parts = {"background": b"the picture", "thumbnail": b"a small one", "original": b"as it was taken"}
        for name, content in parts.items():
            form.add_field(name, content, filename=name + ".png", content_type="image/png")
        async with self.server.session.post(self.server.url + "/board", data=form, headers=cookie) as r:
            answered = parse(await r.read())
        self.assertEqual(answered.code, 200)
        board = answered.object.board
        [page] = board.pages
        own = {r.sequence: r for r in page.resources}
        named = {"background": own.get(page.background), "thumbnail": own.get(page.thumbnail),
                 "original": next((r for r in board.resources if r.sequence == page.original_resource_sequence), None)}
        # No vector was sent; the client finds the page's own by binary search.
        self.assertEqual((page.vector, [r.sequence for r in page.resources]), (0, sorted(own)))
        for name, content in parts.items():
            with self.subTest(part=name):
                resource = named[name]
                self.assertIsNotNone(resource)
                self.assertEqual((resource.hash, resource.content_length), (hashlib.md5(content).hexdigest(), len(content)))
                path = f"/board/{ENGINE}/{resource.sequence}" if name == "original" else \
                    f"/board/{ENGINE}/{page.sequence}/{resource.sequence}"
                async with self.server.session.get(self.server.url + path, headers=cookie) as r:
                    self.assertEqual((r.status, await r.read()), (200, content))

    async def test_downloads_need_a_signed_in_caller(self):
        cases = [({}, "", 401), ({"Cookie": f"c_user={ADA}; token={ADA_TOKEN}"}, "", 200),
                 ({}, f"?c_user={ADA}&token={ADA_TOKEN}", 200), ({}, "?access_token=wrong", 401)]
        for headers, query, status in cases:
            with self.subTest(headers=headers, query=query):
                async with self.server.session.get(f"{self.server.url}/board/{TRAVEL}/30{query}", headers=headers) as r:
                    self.assertEqual(r.status, status)
                    if status == 200:
                        self.assertEqual(await r.read(), b"two tickets\n")


class ClientFilesTest(ServerTest):
    """The upgrade files below /client/, from the folder --client-files names."""

    def setUp(self):
        import shutil
        import tempfile
        base = tempfile.mkdtemp(prefix="client-files-")
        self.addCleanup(shutil.rmtree, base)
        self.folder = os.path.join(base, "served")
        os.makedirs(os.path.join(self.folder, "native", "pkg"))
        with open(os.path.join(self.folder, "native", "QuorvelApp_config.json"), "w") as f:
            f.write('{"download_folder": "pkg"}')
        with open(os.path.join(self.folder, "native", "pkg", "plugin.zip"), "wb") as f:
            f.write(b"PK" + bytes(range(256)))
        with open(os.path.join(base, "secret"), "w") as f:
            f.write("beside the served folder")
        self.server = Server("--client-files", self.folder)

    async def status_of(self, path):
        """The status line's code for a GET of path sent as it stands (no client normalises it)."""
        reader, writer = await asyncio.open_connection("127.0.0.1", self.server.port)
        writer.write(f"GET {path} HTTP/1.0\r\n\r\n".encode())
        line = await reader.readline()
        writer.close()
        return int(line.split()[1])

    async def test_files_are_served_as_they_are_now_and_nothing_outside(self):
        cases = [
            ("/client/native/QuorvelApp_config.json", 200, b'{"download_folder": "pkg"}'),
            ("/client/native/pkg/plugin.zip", 200, b"PK" + bytes(range(256))),
            ("/client/mac/tarnelver.txt", 404, None),
            ("/client/native/pkg", 404, None),
            ("/client/native/pkg/../QuorvelApp_config.json", 200, None),
            ("/client/native/../../secret", 404, None),
            ("/client/native/%2e%2e/%2e%2e/secret", 404, None),
            ("/client/..%2Fsecret", 404, None),
        ]
        for path, status, body in cases:
            with self.subTest(path=path):
                self.assertEqual(await self.status_of(path), status)
                if body is not None:
                    async with self.server.session.get(self.server.url + path) as r:
                        self.assertEqual(await r.read(), body)
        # Rewritten between two requests: the second gets the new bytes.
        with open(os.path.join(self.folder, "native", "QuorvelApp_config.json"), "w") as f:
            f.write("{}")
        async with self.server.session.get(self.server.url + "/client/native/QuorvelApp_config.json") as r:
            self.assertEqual(await r.read(), b"{}")
        asked = await self.server.control("GET", "/client-files")
        self.assertIn("native/pkg/plugin.zip", asked["requests"])
        self.assertEqual(asked["requests"][-1], "native/QuorvelApp_config.json")
        await self.server.control("DELETE", "/client-files")
        self.assertEqual((await self.server.control("GET", "/client-files"))["requests"], [])

    async def test_files_carry_their_time_and_an_etag_and_each_request_its_host_and_cookie(self):
        import email.utils
        path = os.path.join(self.folder, "native", "QuorvelApp_config.json")
        written = time.time() - 100 * 86400
        os.utime(path, (written, written))
        async with self.server.session.get(self.server.url + "/client/native/QuorvelApp_config.json",
                                           headers={"Cookie": "c_user=u; token=t"}) as r:
            body = await r.read()
            self.assertEqual(email.utils.parsedate_to_datetime(r.headers["Last-Modified"]).timestamp(),
                             int(written))
            self.assertEqual(r.headers["ETag"], '"%s"' % hashlib.md5(body).hexdigest())
            self.assertNotIn("Cache-Control", r.headers)
        port = self.server.url.rsplit(":", 1)[1]
        arrivals = (await self.server.control("GET", "/client-files"))["arrivals"]
        self.assertEqual(arrivals, [{"path": "native/QuorvelApp_config.json", "host": f"127.0.0.1:{port}",
                                     "cookie": "c_user=u; token=t"}])

    async def test_a_cut_file_ends_its_download_in_an_error(self):
        open(os.path.join(self.folder, "native", "pkg", "plugin.zip.cut"), "w").close()
        with self.assertRaises(aiohttp.ClientPayloadError):
            async with self.server.session.get(self.server.url + "/client/native/pkg/plugin.zip") as r:
                await r.read()


class LargeBoardTest(ServerTest):
    async def test_a_generated_board_is_subscribed_whole_with_rising_sequences(self):
        counts = {"todos": 30, "feeds": 40, "files": 10, "folders": 3, "teams": 2}
        added = await self.server.control("POST", "/boards/large", {"id": "BL", "owner": ADA, **counts})
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        board = (await self.exchange(ws, subscribe_request("s1", "BL"))).object.board
        self.assertEqual(board.revision, added["revision"])
        self.assertEqual(len(board.todos), 30)
        self.assertEqual([len(folder.files) for folder in board.folders], [4, 4, 2])
        self.assertEqual([u.group.type if u.HasField("group") else None for u in board.users],
                         [None, pb.GROUP_TYPE_TEAM, pb.GROUP_TYPE_TEAM])
        for records in (board.users, board.todos, board.folders, board.feeds):
            sequences = [r.sequence for r in records]
            self.assertEqual(sequences, sorted(set(sequences)))
        # A feed per to-do first, then board feeds.
        self.assertEqual([f.board.todos[0].sequence for f in board.feeds[:30]], [t.sequence for t in board.todos])
        self.assertEqual({f.type for f in board.feeds[30:]}, {pb.FEED_BOARD_COMMENT})
        await self.server.control("POST", "/boards/large", {"id": "BL2", "owner": "nobody"}, expect=400)
        await self.server.control("POST", "/boards/large", {"id": "BL2", "owner": ADA, "todos": -1}, expect=400)
        await ws.close()


class SharingTest(ServerTest):
    server_args = ("--hold", "3", "--fixture", os.path.join(HERE, "fixtures", "sharing.textproto"))
    BOARD = "BSHARING000000000000001"

    def change(self, request_type, sequence, board_text):
        board = pb.Board()
        text_format.Parse(board_text, board)
        board.id = self.BOARD
        return request(request_type, sequence, object=pb.CacheObject(board=board))

    async def test_files_at_several_paths_and_pages_are_deleted_in_place(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        await self.exchange(ws, subscribe_request("s1", self.BOARD, 5))
        paths = ("folders { sequence: 50 files { sequence: 61 is_deleted: true } } "
                 "folders { sequence: 50 folders { sequence: 51 files { sequence: 62 is_deleted: true } } } "
                 "folders { sequence: 52 files { sequence: 63 is_deleted: true } }")
        await ws.send_bytes(self.change(pb.BOARD_REQUEST_DELETE_PAGE_GROUP, "d1", paths).SerializeToString())
        pushed, answered = await self.receive(ws), await self.receive(ws)
        self.assertEqual((pushed.code, answered.code, answered.sequence), (pb.RESPONSE_SUBSCRIPTION_DATA, 200, "d1"))
        self.assertEqual(len(pushed.object.board.folders), 3)  # the change as sent
        await ws.send_bytes(self.change(pb.BOARD_REQUEST_DELETE_PAGE, "d2",
                                        "pages { sequence: 70 is_deleted: true }").SerializeToString())
        await self.receive(ws)
        self.assertEqual((await self.receive(ws)).code, 200)
        refused = await self.exchange(ws, self.change(pb.BOARD_REQUEST_DELETE_PAGE, "d3", "pages { sequence: 99 }"))
        self.assertEqual(refused.code, pb.RESPONSE_ERROR_NOT_FOUND)
        whole = (await self.exchange(ws, subscribe_request("s2", self.BOARD))).object.board
        # One record per key, each marked once.
        self.assertEqual([f.sequence for f in whole.folders], [50, 52, 53])
        self.assertEqual([f.is_deleted for f in whole.folders[0].files], [True])
        self.assertEqual([f.is_deleted for f in whole.folders[0].folders[0].files], [True])
        self.assertEqual([f.is_deleted for f in whole.folders[1].files], [True])
        self.assertEqual([(p.sequence, p.is_deleted) for p in whole.pages], [(71, False), (70, True), (72, False), (73, True), (74, False)])
        await ws.close()

    async def test_a_call_log_is_numbered_and_pushed_with_its_feed_before_the_answer(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        await self.exchange(ws, subscribe_request("s1", self.BOARD, 5))
        call = ('calls { from { user { id: "%s" } } to { user { id: "U2" } } start_time: 1000 end_time: 5000 '
                'call_status: CALL_STATUS_ENDED }' % ADA)
        await ws.send_bytes(self.change(pb.BOARD_REQUEST_CALL_LOG, "c1", call).SerializeToString())
        pushed, answered = await self.receive(ws), await self.receive(ws)
        self.assertEqual((pushed.code, answered.code, answered.sequence), (pb.RESPONSE_SUBSCRIPTION_DATA, 200, "c1"))
        [logged] = pushed.object.board.calls
        self.assertGreaterEqual(logged.sequence, 100000)
        [feed] = pushed.object.board.feeds
        self.assertEqual(feed.type, pb.FEED_CALL_LOG)
        self.assertEqual(feed.board.calls[0].sequence, logged.sequence)
        self.assertEqual((feed.board.calls[0].start_time, feed.board.calls[0].end_time), (1000, 5000))
        whole = (await self.exchange(ws, subscribe_request("s2", self.BOARD))).object.board
        self.assertEqual([c.sequence for c in whole.calls], [logged.sequence])
        await ws.close()

    def move(self, sequence, source_text, destination_text, source=None, destination=None):
        moved = pb.CacheObject(board=pb.Board(id=destination or self.BOARD))
        text_format.Parse(destination_text, moved.board)
        selection = moved.user.boards.add().board
        selection.id = source or self.BOARD
        text_format.Parse(source_text, selection)
        return request(pb.BOARD_REQUEST_MOVE_PAGE_GROUP, sequence, object=moved)

    async def test_files_move_into_a_folder_with_new_sequences(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        await self.exchange(ws, subscribe_request("s1", self.BOARD, 5))
        sent = self.move("m1", "folders { sequence: 50 folders { sequence: 51 files { sequence: 62 } } } "
                               "page_groups { sequence: 64 }", "folders { sequence: 52 }")
        await ws.send_bytes(sent.SerializeToString())
        left, entered, answered = await self.receive(ws), await self.receive(ws), await self.receive(ws)
        self.assertEqual((answered.code, answered.sequence), (200, "m1"))
        self.assertEqual([f.is_deleted for f in left.object.board.folders[0].folders[0].files], [True])
        self.assertEqual([f.is_deleted for f in left.object.board.page_groups], [True])
        # Under the destination's folder path, with new sequences, in the push and the answer.
        for moved in (entered.object.board, answered.object.board):
            self.assertEqual([f.sequence for f in moved.folders], [52])
            self.assertEqual(sorted(f.name for f in moved.folders[0].files), ["b.doc", "top.doc"])
            self.assertTrue(all(f.sequence not in (62, 64) for f in moved.folders[0].files))
        whole = (await self.exchange(ws, subscribe_request("s2", self.BOARD))).object.board
        self.assertEqual([f.is_deleted for f in whole.page_groups if f.sequence == 64], [True])
        # The stored board takes the push as merged: the folder's records hold the new files.
        self.assertIn("b.doc", [f.name for folder in whole.folders if folder.sequence == 52 for f in folder.files])
        # Nothing left to move, a board not known, a board Ada may only read.
        for sent, code in ((self.move("m2", "page_groups { sequence: 64 }", ""), pb.RESPONSE_ERROR_NOT_FOUND),
                           (self.move("m3", "page_groups { sequence: 63 }", "", destination="BNONE"),
                            pb.RESPONSE_ERROR_NOT_FOUND),
                           (self.move("m4", "page_groups { sequence: 68 }", "", source="BSHARING000000000000004"),
                            pb.RESPONSE_ERROR_PERMISSION)):
            self.assertEqual((await self.exchange(ws, sent)).code, code)
        await ws.close()

    async def test_files_move_into_a_new_board(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        moved = self.move("m1", "folders { sequence: 53 files { sequence: 65 } }", "name: 'Moved here'")
        moved.object.board.ClearField("id")
        await ws.send_bytes(moved.SerializeToString())
        answered = await self.receive(ws)
        while answered.sequence != "m1":
            answered = await self.receive(ws)
        self.assertEqual(answered.code, 200)
        board = answered.object.board
        self.assertNotEqual(board.id, self.BOARD)
        self.assertEqual([f.name for f in board.page_groups], ["report.pdf"])
        await ws.close()

    def copy_resource(self, sequence, resource, destination_text, destination=None):
        copied = pb.CacheObject(board=pb.Board(id=destination or self.BOARD))
        text_format.Parse(destination_text, copied.board)
        selection = copied.user.boards.add().board
        selection.id = self.BOARD
        selection.resources.add(sequence=resource)
        return request(pb.BOARD_REQUEST_COPY_RESOURCES, sequence, object=copied)

    async def test_a_resource_is_copied_into_a_folder_and_into_a_new_board(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        await self.exchange(ws, subscribe_request("s1", self.BOARD, 5))
        await ws.send_bytes(self.copy_resource("c1", 90, "folders { sequence: 52 }").SerializeToString())
        pushed, answered = await self.receive(ws), await self.receive(ws)
        self.assertEqual((answered.code, answered.sequence), (200, "c1"))
        for board in (pushed.object.board, answered.object.board):
            [copy] = board.resources
            self.assertEqual((copy.name, copy.hash), ("report.pdf", "h90"))
            self.assertNotEqual(copy.sequence, 90)
            [file] = board.folders[0].files
            self.assertEqual((board.folders[0].sequence, file.name, file.original), (52, "report.pdf", copy.sequence))
        # Into a new board, named as sent.
        into_new = self.copy_resource("c2", 91, "name: 'Copies'")
        into_new.object.board.ClearField("id")
        await ws.send_bytes(into_new.SerializeToString())
        answered = await self.receive(ws)
        while answered.sequence != "c2":
            answered = await self.receive(ws)
        self.assertEqual(answered.code, 200)
        self.assertNotEqual(answered.object.board.id, self.BOARD)
        self.assertEqual([f.name for f in answered.object.board.page_groups], ["draft.pdf"])
        # No such resource; a destination Ada may only read.
        for sent, code in ((self.copy_resource("c3", 99, ""), pb.RESPONSE_ERROR_NOT_FOUND),
                           (self.copy_resource("c4", 90, "", destination="BSHARING000000000000004"),
                            pb.RESPONSE_ERROR_PERMISSION)):
            self.assertEqual((await self.exchange(ws, sent)).code, code)
        await ws.close()

    async def test_a_resource_is_deleted_by_its_sequence(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        await self.exchange(ws, subscribe_request("s1", self.BOARD, 5))
        await ws.send_bytes(self.change(pb.BOARD_REQUEST_DELETE_RESOURCE, "d1",
                                        "resources { sequence: 91 is_deleted: true }").SerializeToString())
        pushed, answered = await self.receive(ws), await self.receive(ws)
        self.assertEqual((pushed.code, answered.code, answered.sequence), (pb.RESPONSE_SUBSCRIPTION_DATA, 200, "d1"))
        self.assertEqual([(r.sequence, r.is_deleted) for r in pushed.object.board.resources], [(91, True)])
        whole = (await self.exchange(ws, subscribe_request("s2", self.BOARD))).object.board
        self.assertEqual([r.is_deleted for r in whole.resources if r.sequence == 91], [True])
        again = await self.exchange(ws, self.change(pb.BOARD_REQUEST_DELETE_RESOURCE, "d2",
                                                    "resources { sequence: 91 is_deleted: true }"))
        self.assertEqual(again.code, pb.RESPONSE_ERROR_NOT_FOUND)
        await ws.close()

    async def test_access_type_of_a_member_changes(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        changed = await self.exchange(ws, self.change(pb.BOARD_REQUEST_SET_ACCESS_TYPE, "a1",
                                                      "users { sequence: 2 type: BOARD_READ_WRITE }"))
        self.assertEqual(changed.code, 200)
        whole = (await self.exchange(ws, subscribe_request("s1", self.BOARD))).object.board
        self.assertEqual([(u.sequence, u.type) for u in whole.users],
                         [(1, pb.BOARD_OWNER), (2, pb.BOARD_READ_WRITE)])
        await ws.close()


class VoiceCommentTest(ServerTest):
    server_args = ("--hold", "3", "--fixture", os.path.join(HERE, "fixtures", "todos.textproto"))
    BOARD = "BTODOS00000000000000001"

    async def test_a_voice_comments_file_becomes_its_media_on_the_board_and_on_a_todo(self):
        cookie = {"Cookie": f"c_user={ADA}; token={ADA_TOKEN}"}
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        self.assertEqual((await self.exchange(ws, subscribe_request("sub-1", self.BOARD))).code, 200)
        on_board = pb.Board(id=self.BOARD)
        on_board.comments.add(client_uuid="VC-1", text="[Audio]", resource_path="/tmp/client/a.m4a")
        on_todo = pb.Board(id=self.BOARD)
        on_todo.todos.add(sequence=2001).comments.add(client_uuid="VC-2", text="[Audio]",
                                                       resource_path="/tmp/client/b.m4a")
        cases = [("board", pb.BOARD_REQUEST_UPLOAD_COMMENT, on_board, b"said on the board"),
                 ("to-do", pb.BOARD_REQUEST_UPLOAD_TODO_COMMENT, on_todo, b"said on the to-do")]
        for where, request_type, change, content in cases:
            with self.subTest(where=where):
                form = aiohttp.FormData()
                form.add_field("request", request(request_type, "voice-" + where,
                                                  object=pb.CacheObject(board=change)).SerializeToString(),
                               content_type=PROTOBUF)
                form.add_field("resource", content, filename="voice.m4a", content_type="audio/mp4")
                async with self.server.session.post(self.server.url + "/board", data=form, headers=cookie) as r:
                    self.assertEqual(parse(await r.read()).code, 200)
                pushed = (await self.receive(ws)).object.board
                holder = pushed if where == "board" else pushed.todos[0]
                [comment] = holder.comments
                [media] = [r for r in holder.resources if r.sequence == comment.resource]
                self.assertEqual((comment.HasField("resource_path"), media.type, media.hash),
                                 (False, pb.BOARD_RESOURCE_AUDIO_RECORDING, hashlib.md5(content).hexdigest()))
                folder = f"/board/{self.BOARD}" + ("" if where == "board" else f"/todo/{holder.sequence}")
                async with self.server.session.get(f"{self.server.url}{folder}/{media.sequence}", headers=cookie) as r:
                    self.assertEqual((r.status, await r.read()), (200, content))
        await ws.close()


class PagePushTest(ServerTest):
    server_args = ("--hold", "3", "--fixture", os.path.join(HERE, "fixtures", "pages.textproto"))
    BOARD = "BPAGES0000000000000001"

    def change(self, request_type, sequence, page_text):
        board = pb.Board(id=self.BOARD)
        text_format.Parse("pages { sequence: 3 %s }" % page_text, board)
        return request(request_type, sequence, object=pb.CacheObject(board=board))

    async def pushed_page(self, ws):
        while True:
            pushed = await self.receive(ws)
            if pushed.code == pb.RESPONSE_SUBSCRIPTION_DATA and pushed.object.board.pages:
                return pushed.object.board.pages[0]

    async def test_a_pushed_page_gives_its_records_their_revision_as_local_revision(self):
        # A client takes a record's own fields (an element's tag, a comment's
        # text) only at a newer local revision: a whole page pushed with its
        # records' revisions alone would leave an element it has not seen
        # without its tag.
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        await self.exchange(ws, subscribe_request("s1", self.BOARD, 10))
        created = self.change(pb.BOARD_REQUEST_CREATE_PAGE_ELEMENT, "e1", 'contents { client_uuid: "e1" svg_tag: "<rect/>" }')
        self.assertEqual((await self.until_answer(ws, created))[1].code, 200)
        element = await self.pushed_page(ws)
        self.assertEqual([e.svg_tag for e in element.contents], ["<rect/>"])
        commented = self.change(pb.BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT, "c1",
                                'comments { client_uuid: "c1" text: "here" is_position_comment: true x: 1 y: 2 }')
        self.assertEqual((await self.until_answer(ws, commented))[1].code, 200)
        page = await self.pushed_page(ws)
        self.assertIn("here", [c.text for c in page.comments])
        self.assertGreater(page.revision, element.revision)
        records = [page] + list(page.comments) + list(page.contents) + [t for e in page.contents for t in e.tags]
        self.assertEqual({(r.revision, r.local_revision) for r in records if "local_revision" in r.DESCRIPTOR.fields_by_name},
                         {(page.revision, page.revision)})
        await ws.close()


class BinderListTest(ServerTest):
    def user(self, **fields):
        return pb.CacheObject(user=pb.User(**fields))

    async def test_a_duplicate_joins_the_users_boards_before_the_answer(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        sent = pb.CacheObject(board=pb.Board(name="Engine copy", client_uuid="copy-1"),
                              user=pb.User(boards=[pb.UserBoard(board=pb.Board(id=ENGINE))]))
        await ws.send_bytes(request(pb.BOARD_REQUEST_DUPLICATE, "d1", object=sent).SerializeToString())
        pushed = []
        while not pushed or pushed[-1].sequence != "d1":
            pushed.append(await self.receive(ws))
        answered = pushed.pop()
        self.assertEqual((answered.code, answered.sequence), (200, "d1"))
        copy_id = answered.object.board.id
        self.assertNotEqual(copy_id, ENGINE)
        self.assertEqual(answered.object.board.name, "Engine copy")
        entries = [entry for push in pushed for entry in push.object.user.boards]
        self.assertEqual([(e.board.id, e.board.name, e.type) for e in entries], [(copy_id, "Engine copy", pb.BOARD_OWNER)])
        whole = (await self.exchange(ws, subscribe_request("s1", copy_id))).object.board
        original = (await self.exchange(ws, subscribe_request("s2", ENGINE))).object.board
        self.assertEqual(len(whole.pages), len(original.pages))
        unknown = pb.CacheObject(user=pb.User(boards=[pb.UserBoard(board=pb.Board(id="B-none"))]))
        refused = await self.exchange(ws, request(pb.BOARD_REQUEST_DUPLICATE, "d2", object=unknown))
        self.assertEqual(refused.code, pb.RESPONSE_ERROR_NOT_FOUND)
        await ws.close()

    async def test_categories_take_the_order_numbers_sent(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        for n, name in enumerate(("Work", "Home")):
            made = self.user(categories=[pb.UserBoardCategory(name=name, order_number=str(n))])
            await ws.send_bytes(request(pb.USER_REQUEST_CATEGORY_CREATE, f"c{n}", object=made).SerializeToString())
            await self.receive(ws)
            await self.receive(ws)
        order = self.user(categories=[pb.UserBoardCategory(sequence=1000, order_number="5"),
                                      pb.UserBoardCategory(sequence=1001, order_number="-5")])
        await ws.send_bytes(request(pb.USER_REQUEST_UPDATE_ORDER_NUMBER, "o1", object=order).SerializeToString())
        pushed, answered = await self.receive(ws), await self.receive(ws)
        self.assertEqual((answered.code, answered.sequence), (200, "o1"))
        self.assertEqual([(c.sequence, c.name, c.order_number) for c in pushed.object.user.categories],
                         [(1000, "Work", "5"), (1001, "Home", "-5")])
        await ws.close()

    async def test_restricted_users_are_refused_by_name(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        def check(sequence, *users):
            board = pb.Board(users=[pb.BoardUser(user=user) for user in users])
            return request(pb.BOARD_REQUEST_CHECK_ISRESTRICT, sequence, object=pb.CacheObject(board=board))
        allowed = await self.exchange(ws, check("k1", pb.User(email="grace@example.test")))
        self.assertEqual(allowed.code, 200)
        refused = await self.exchange(ws, check("k2", pb.User(email="outsider@example.test"), pb.User(id=ADA)))
        self.assertEqual(refused.code, pb.RESPONSE_ERROR_PERMISSION)
        self.assertEqual([u.user.email for u in refused.object.board.users], ["outsider@example.test"])
        await ws.close()


    async def test_a_search_without_a_board_names_the_users_matching_boards(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        def search(sequence, text, start=None, size=None):
            params = [pb.ClientParam(name=pb.BOARD_REQUEST_SEARCH_TEXT, string_value=text)]
            if start is not None:
                params.append(pb.ClientParam(name=pb.BOARD_REQUEST_SEARCH_START, string_value=str(start)))
            if size is not None:
                params.append(pb.ClientParam(name=pb.BOARD_REQUEST_SEARCH_SIZE, string_value=str(size)))
            message = request(pb.BOARD_REQUEST_SEARCH_BOARD, sequence)
            message.params.extend(params)
            return message
        def ids(response):
            return [entry.board.id for entry in response.object.user.boards]
        found = await self.exchange(ws, search("q1", "ENGINE"))
        self.assertEqual((found.code, found.object.user.id, ids(found)), (200, ADA, [ENGINE]))
        # Both boards hold an "n" in their names; a page of one from the second.
        both = await self.exchange(ws, search("q2", "n"))
        self.assertEqual(ids(both), [ENGINE, TRAVEL])
        paged = await self.exchange(ws, search("q3", "n", 1, 9223372036854775807))
        self.assertEqual(ids(paged), [TRAVEL])
        self.assertEqual(ids(await self.exchange(ws, search("q4", "nothing-like-it"))), [])
        await ws.close()


    async def test_entering_a_board_zeroes_its_unread_count_and_pushes_the_entry(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        async def send(request_type, sequence, entry):
            await ws.send_bytes(request(request_type, sequence, object=self.user(boards=[entry])).SerializeToString())
            messages = [await self.receive(ws)]
            while messages[-1].sequence != sequence:
                messages.append(await self.receive(ws))
            return messages
        await send(pb.USER_REQUEST_UPDATE_USER_BOARD, "u1", pb.UserBoard(sequence=1, feed_unread_count=5))
        *pushed, answered = await send(pb.USER_REQUEST_UPDATE_USER_BOARD_ENTER, "e1",
                                       pb.UserBoard(sequence=1, accessed_time=0))
        self.assertEqual(answered.code, 200)
        entries = [entry for push in pushed for entry in push.object.user.boards]
        self.assertEqual([(e.sequence, e.feed_unread_count) for e in entries], [(1, 0)])
        await ws.close()


class OrganisationTest(ServerTest):
    server_args = ("--hold", "3", "--fixture", os.path.join(HERE, "fixtures", "org.textproto"))

    def group_request(self, request_type, sequence, **fields):
        return request(request_type, sequence, object=pb.CacheObject(group=pb.Group(**fields)))

    async def test_a_created_organisation_is_owned_by_its_creator_who_is_pushed_first(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        pushed, answered = await self.until_answer(ws, self.group_request(pb.GROUP_REQUEST_CREATE, "c1", name="Mill"))
        self.assertEqual(answered.code, 200)
        org_id = answered.object.group.id
        memberships = [g for push in pushed for g in push.object.user.groups]
        self.assertEqual([(g.group.id, g.group.type, g.status, g.type) for g in memberships],
                         [(org_id, pb.GROUP_TYPE_ORG, pb.GROUP_MEMBER, pb.GROUP_OWNER_ACCESS)])
        self.assertNotIn(memberships[0].sequence, (0, 11))
        subscribed = await self.exchange(ws, self.group_request(pb.GROUP_REQUEST_SUBSCRIBE, "s1", id=org_id))
        self.assertEqual((subscribed.object.group.name, subscribed.object.group.type), ("Mill", pb.GROUP_TYPE_ORG))
        self.assertEqual([(m.user.id, m.type) for m in subscribed.object.group.members], [(ADA, pb.GROUP_OWNER_ACCESS)])
        nameless = await self.exchange(ws, self.group_request(pb.GROUP_REQUEST_CREATE, "c2"))
        self.assertEqual(nameless.code, pb.RESPONSE_ERROR_INVALID_REQUEST)
        await ws.close()

    async def test_following_a_public_board_adds_a_group_board_entry_that_unfollowing_deletes(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        handbook = [pb.GroupBoard(board=pb.Board(id="B_HANDBOOK"))]
        pushed, answered = await self.until_answer(
            ws, self.group_request(pb.USER_REQUEST_FOLLOW_GROUP_BOARD, "f1", id="G_ORG", boards=handbook))
        self.assertEqual(answered.code, 200)
        entries = [e for push in pushed for e in push.object.user.group_boards]
        self.assertEqual([e.board.id for e in entries], ["B_HANDBOOK"])
        self.assertGreater(entries[0].sequence, 0)
        pushed, answered = await self.until_answer(
            ws, self.group_request(pb.USER_REQUEST_UNFOLLOW_GROUP_BOARD, "u1", id="G_ORG", boards=handbook))
        self.assertEqual(answered.code, 200)
        self.assertEqual([(e.sequence, e.is_deleted) for push in pushed for e in push.object.user.group_boards],
                         [(entries[0].sequence, True)])
        unknown = [pb.GroupBoard(board=pb.Board(id="B_NONE"))]
        refused = await self.exchange(ws, self.group_request(pb.USER_REQUEST_FOLLOW_GROUP_BOARD, "f2", id="G_ORG",
                                                             boards=unknown))
        self.assertEqual(refused.code, pb.RESPONSE_ERROR_NOT_FOUND)
        await ws.close()

    async def test_new_tags_are_numbered_and_a_deletion_names_its_sequence(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        def tags(sequence, *sent):
            return request(pb.USER_REQUEST_UPDATE, sequence, object=pb.CacheObject(user=pb.User(tags=sent)))
        pushed, answered = await self.until_answer(ws, tags("t1", pb.UserTag(name="a", string_value="1"),
                                                            pb.UserTag(name="b", string_value="2")))
        self.assertEqual(answered.code, 200)
        made = [(t.name, t.sequence) for push in pushed for t in push.object.user.tags]
        self.assertEqual(made, [("a", 1), ("b", 2)])
        pushed, _ = await self.until_answer(ws, tags("t2", pb.UserTag(sequence=1, is_deleted=True),
                                                     pb.UserTag(name="c", string_value="3")))
        self.assertEqual([(t.name, t.sequence, t.is_deleted) for push in pushed for t in push.object.user.tags],
                         [("a", 1, True), ("c", 3, False)])
        await ws.close()

    async def test_the_password_changes_only_from_the_old_one(self):
        ws, _ = await self.connect(f"?access_token={ADA_TOKEN}")
        def change(sequence, old, new):
            user = pb.User(old_pass=old)
            setattr(user, "pass", new)
            return request(pb.USER_REQUEST_CHANGE_PASSWORD, sequence, object=pb.CacheObject(user=user))
        self.assertEqual((await self.exchange(ws, change("p1", "wrong", "babbage-1834"))).code,
                         pb.RESPONSE_ERROR_INVALID_REQUEST)
        self.assertEqual((await self.exchange(ws, change("p2", "lovelace-1815", "babbage-1834"))).code, 200)
        await ws.close()
        ws, _ = await self.connect()
        self.assertEqual((await self.exchange(ws, login_request("l1"))).code, pb.RESPONSE_ERROR_PERMISSION)
        self.assertEqual((await self.exchange(ws, login_request("l2", "babbage-1834"))).code, 200)
        recorded = await self.server.control("GET", "/requests?type=USER_REQUEST_CHANGE_PASSWORD")
        self.assertNotIn("babbage", str(recorded))
        await ws.close()


class MeetingEntryTest(ServerTest):
    server_args = ("--hold", "3", "--fixture", os.path.join(HERE, "fixtures", "user.textproto"))

    async def test_an_update_of_a_meeting_held_as_an_entry_is_pushed_with_the_entry(self):
        ws, _ = await self.connect("?access_token=fixture-token-grace-0001")
        meeting = "BM00000000000000000002"
        change = pb.Board(id=meeting, sessions=[pb.BoardSession(sequence=1, session=pb.ActionObject(agenda="Plans"))])
        await ws.send_bytes(request(pb.BOARD_REQUEST_UPDATE, "u1", object=pb.CacheObject(board=change)).SerializeToString())
        pushed, answered = await self.receive(ws), await self.receive(ws)
        self.assertEqual((answered.code, answered.sequence), (200, "u1"))
        [entry] = pushed.object.user.boards
        self.assertEqual(entry.board.id, meeting)
        [session] = entry.board.sessions
        self.assertEqual((session.session.agenda, session.session.session_key), ("Plans", "100000002"))
        # A board neither held nor an entry of the user is only answered.
        unknown = pb.CacheObject(board=pb.Board(id="B-none", sessions=[pb.BoardSession(sequence=1)]))
        answered = await self.exchange(ws, request(pb.BOARD_REQUEST_UPDATE, "u2", object=unknown))
        self.assertEqual((answered.code, answered.sequence), (200, "u2"))
        await ws.close()

    async def test_a_scheduled_meeting_names_its_host(self):
        ws, _ = await self.connect("?access_token=fixture-token-grace-0001")
        scheduled = request(pb.SESSION_REQUEST_SCHEDULE, "s1", object=pb.CacheObject(board=pb.Board(name="Plans")))
        pushed, answered = await self.until_answer(ws, scheduled)
        self.assertEqual(answered.code, 200)
        [entry] = [b for push in pushed for b in push.object.user.boards]
        [owner] = [u.user for u in entry.board.users if u.type == pb.BOARD_OWNER]
        self.assertEqual((owner.id, owner.first_name, owner.name),
                         ("U0000000000000000000002", "Grace", "Grace Example"))
        await ws.close()


class CallLogTest(ServerTest):
    server_args = ("--hold", "3", "--fixture", os.path.join(HERE, "fixtures", "userboards.textproto"))

    def call_logs(self, request_type, sequence, *sent):
        return request(request_type, sequence, object=pb.CacheObject(user=pb.User(call_logs=sent)))

    async def test_a_created_call_log_is_numbered_pushed_and_named_and_a_deleted_one_pushed(self):
        ws, _ = await self.connect("?access_token=fixture-token-grace-0009")
        call = pb.UserCallLog(type=pb.CALL_TYPE_OUTBOUND, status=pb.CALL_STATUS_INITIALIZED, board_id="B1",
                              session_key="900", peer=pb.CallUser(sip_address="sip:9"))
        pushed, answered = await self.until_answer(ws, self.call_logs(pb.USER_REQUEST_CREATE_CALL_LOG, "c1", call))
        self.assertEqual(answered.code, 200)
        [named] = answered.object.user.call_logs
        self.assertEqual((named.sequence, named.session_key, named.peer.sip_address), (72, "900", "sip:9"))
        [entry] = [c for push in pushed for c in push.object.user.call_logs]
        self.assertEqual((entry.sequence, entry.board_id), (72, "B1"))
        self.assertGreater(entry.revision, 0)

        pushed, answered = await self.until_answer(
            ws, self.call_logs(pb.USER_REQUEST_DELETE_CALL_LOG, "d1", pb.UserCallLog(sequence=71, is_deleted=True)))
        self.assertEqual(answered.code, 200)
        self.assertEqual([(c.sequence, c.is_deleted, c.call_id) for push in pushed for c in push.object.user.call_logs],
                         [(71, True, "call-71")])
        again = await self.exchange(ws, self.call_logs(pb.USER_REQUEST_DELETE_CALL_LOG, "d2",
                                                       pb.UserCallLog(sequence=71, is_deleted=True)))
        self.assertEqual(again.code, pb.RESPONSE_ERROR_NOT_FOUND)


class InvitationAndUnreadTest(ServerTest):
    server_args = ("--hold", "3", "--fixture", os.path.join(HERE, "fixtures", "userboards.textproto"))
    IDA_TOKEN, KEN_TOKEN = "fixture-token-ida-0010", "fixture-token-ken-0011"
    PARTNERS, DESIGN = "B0000000000000000000104", "B0000000000000000000103"

    def board_request(self, request_type, sequence, board_id, text=None):
        board = pb.Board(id=board_id)
        if text is not None:
            board.comments.add(text=text)
        return request(request_type, sequence, object=pb.CacheObject(board=board))

    @staticmethod
    def entries(pushed):
        return [entry for push in pushed for entry in push.object.user.boards]

    async def test_accepting_an_invitation_makes_a_membership_and_declining_deletes_the_entry(self):
        ws, _ = await self.connect(f"?access_token={self.IDA_TOKEN}")
        pushed, answered = await self.until_answer(ws, self.board_request(pb.BOARD_REQUEST_JOIN, "j1", self.PARTNERS))
        self.assertEqual(answered.code, 200)
        self.assertEqual([(e.board.id, e.status, e.board.name) for e in self.entries(pushed)],
                         [(self.PARTNERS, pb.BOARD_MEMBER, "Alpha partners")])
        pushed, answered = await self.until_answer(ws, self.board_request(pb.BOARD_REQUEST_LEAVE, "l1", self.PARTNERS))
        self.assertEqual(answered.code, 200)
        self.assertEqual([(e.board.id, e.is_deleted) for e in self.entries(pushed)], [(self.PARTNERS, True)])
        # Gone: a second answer changes nothing and pushes nothing.
        pushed, answered = await self.until_answer(ws, self.board_request(pb.BOARD_REQUEST_JOIN, "j2", self.PARTNERS))
        self.assertEqual((answered.code, self.entries(pushed)), (200, []))
        await ws.close()

    async def test_a_feed_another_member_adds_raises_the_others_unread_count(self):
        ida, _ = await self.connect(f"?access_token={self.IDA_TOKEN}")
        ken, _ = await self.connect(f"?access_token={self.KEN_TOKEN}")
        pushed, answered = await self.until_answer(
            ken, self.board_request(pb.BOARD_REQUEST_CREATE_COMMENT, "c1", self.DESIGN, "Alpha looks fine"))
        self.assertEqual(answered.code, 200)
        # The answer tells the requester the activity the change made.
        self.assertEqual([(f.type, f.actor.id) for f in answered.object.board.feeds],
                         [(pb.FEED_BOARD_COMMENT, "U0000000000000000000011")])
        self.assertEqual(answered.object.board.id, self.DESIGN)
        # Ken made the feed: his own entry is left as it was.
        self.assertEqual(self.entries(pushed), [])
        [entry] = self.entries([await self.receive(ida)])
        self.assertEqual((entry.board.id, entry.feed_unread_count, entry.status), (self.DESIGN, 1, pb.BOARD_MEMBER))
        [feed] = entry.board.feeds
        self.assertEqual((feed.type, feed.actor.id), (pb.FEED_BOARD_COMMENT, "U0000000000000000000011"))
        await self.until_answer(ken, self.board_request(pb.BOARD_REQUEST_CREATE_COMMENT, "c2", self.DESIGN, "Again"))
        [entry] = self.entries([await self.receive(ida)])
        self.assertEqual(entry.feed_unread_count, 2)
        # A feed nobody is named for (a status change) raises nothing: only the
        # answer comes.
        change = pb.CacheObject(board=pb.Board(id=self.DESIGN, feeds=[pb.ObjectFeed(sequence=13, is_pinned=True)]))
        await self.server.control("POST", "/push", {"object": text_format.MessageToString(change)})
        entering = request(pb.USER_REQUEST_UPDATE_USER_BOARD_ENTER, "e1",
                           object=pb.CacheObject(user=pb.User(boards=[pb.UserBoard(sequence=entry.sequence)])))
        pushed, answered = await self.until_answer(ida, entering)
        self.assertEqual([e.feed_unread_count for e in self.entries(pushed)], [0])
        await ida.close()
        await ken.close()


class TimelineFixtureTest(ServerTest):
    """The generated account of many boards as a tray popup lists it."""
    BOARDS = 24

    def setUp(self):
        import fixture_pb2
        import users

        home = os.environ.get("QV_TEST_HOME", "/tmp")
        os.makedirs(home, exist_ok=True)
        self.fixture = os.path.join(home, f"timeline-{os.getpid()}.textproto")
        generated = users.add_timeline(users.generate(self.BOARDS, pb, fixture_pb2), pb)
        with open(self.fixture, "w", encoding="utf-8") as out:
            out.write(text_format.MessageToString(generated))
        self.server = Server("--hold", "3", "--fixture", self.fixture)

    async def asyncTearDown(self):
        await super().asyncTearDown()
        os.remove(self.fixture)

    async def test_every_board_is_unread_with_members_and_a_last_comment_at_a_time_of_its_own(self):
        user = pb.User(email="many@example.test")
        setattr(user, "pass", "many-boards-5000")
        ws, _ = await self.connect()
        logged_in = await self.exchange(ws, request(pb.USER_REQUEST_LOGIN, "l1", object=pb.CacheObject(user=user)))
        self.assertEqual(logged_in.code, 200)
        entries = logged_in.object.user.boards
        self.assertEqual(len(entries), self.BOARDS)
        self.assertTrue(all(1 <= e.feed_unread_count <= 9 for e in entries))
        stamps = [e.board.feeds[-1].timestamp for e in entries]
        self.assertEqual(len(set(stamps)), self.BOARDS)
        self.assertNotEqual(stamps, sorted(stamps))
        self.assertEqual([e.updated_time for e in entries], stamps)
        for entry in entries:
            members = [u.user.id for u in entry.board.users if u.HasField("user")]
            self.assertEqual(len(members), 3, entry.board.id)
            [feed] = entry.board.feeds
            self.assertEqual(feed.type, pb.FEED_BOARD_COMMENT)
            self.assertIn(feed.actor.id, members[1:])
        await ws.close()


class SingleSignOnTest(ServerTest):
    async def sign_on(self, password="lovelace-1815"):
        """The page's form posted: the address the answer page navigates to, or None."""
        target = "quorvel-sso://"
        async with self.server.session.get(self.server.url + "/ssologin", params={"type": "ios", "target": target}) as r:
            self.assertEqual(r.status, 200)
            self.assertIn("<title>Example Org Sign-On</title>", await r.text())
        form = {"target": target, "email": "ada@example.test", "password": password}
        async with self.server.session.post(self.server.url + "/ssologin", data=form) as r:
            found = re.search(r"window.location.href = '([^']*)'", await r.text())
            return found and found.group(1)

    async def test_the_page_answers_with_a_token_that_signs_in_by_cookie(self):
        address = await self.sign_on()
        self.assertTrue(address.startswith(f"quorvel-sso://?c_user={ADA}&token="), address)
        token = address.split("&token=")[1]
        ws, connected = await self.connect(headers={"Cookie": f"o_plmk={ADA}; slxdd={token}"})
        self.assertEqual((connected.code, connected.object.user.id), (pb.RESPONSE_CONNECTION_TOKEN_VERIFIED, ADA))
        await ws.close()
        self.assertIsNone(await self.sign_on("wrong"))

    async def test_the_control_picks_the_answer(self):
        cases = [
            ("no-token", rf"c_user={ADA}$"),
            ("empty-user", r"c_user=&token=[\w-]+$"),
            ("token-eq", rf"c_user={ADA}&token=[\w-]+%3Dsso$"),
            ("token-semicolon", rf"c_user={ADA}&token=[\w-]+%3Bx$"),
        ]
        for answer, query in cases:
            with self.subTest(answer=answer):
                await self.server.control("POST", "/sso-answer", {"answer": answer})
                address = await self.sign_on()
                self.assertRegex(address.split("?", 1)[1], query)
        # The token with "=" is a real one.
        await self.server.control("POST", "/sso-answer", {"answer": "token-eq"})
        token = unquote((await self.sign_on()).split("&token=")[1])
        ws, connected = await self.connect(headers={"Cookie": f"o_plmk={ADA}; slxdd={token}"})
        self.assertEqual(connected.object.user.id, ADA)
        await ws.close()
        await self.server.control("POST", "/sso-answer", {"answer": "other"}, expect=400)

    async def test_the_frame_of_another_origin_answers_for_its_own_account(self):
        page = self.server.url + "/ssologin?type=ios&target=quorvel-sso://"
        await self.server.control("POST", "/sso-frame", {"email": "mallory@example.test"})
        async with self.server.session.get(page) as r:
            found = re.search(r'<iframe src="([^"]*)"', await r.text())
        source = urlsplit(html.unescape(found.group(1)))
        self.assertEqual((source.hostname, source.port), ("localhost", urlsplit(self.server.url).port))
        async with self.server.session.get(self.server.url + source.path + "?" + source.query) as r:
            address = json.loads(re.search(r"const answer = (.*);", await r.text()).group(1))
        user_id, token = re.fullmatch(r"quorvel-sso://\?c_user=(\w+)&token=([\w-]+)", address).groups()
        self.assertNotEqual(user_id, ADA)
        ws, connected = await self.connect(headers={"Cookie": f"o_plmk={user_id}; slxdd={token}"})
        self.assertEqual(connected.object.user.email, "mallory@example.test")
        await ws.close()
        await self.server.control("DELETE", "/sso-frame")
        async with self.server.session.get(page) as r:
            self.assertNotIn("<iframe", await r.text())

    async def test_the_frame_posts_its_owners_password_to_the_top_window(self):
        page = self.server.url + "/ssologin?type=ios&target=quorvel-sso://"
        port = urlsplit(self.server.url).port
        answers = {"/ssologin": r"window\.location\.href = '(quorvel-sso://[^']*)'", "/ssologin-acs": None}
        for post, answer in answers.items():
            with self.subTest(post=post):
                await self.server.control("POST", "/sso-frame", {"email": "mallory@example.test", "post": post})
                async with self.server.session.get(f"http://localhost:{port}/ssologin-frame?target=quorvel-sso://") as r:
                    text = await r.text()
                form = re.search(r'<form method="post" action="([^"]*)" target="_top">', text)
                self.assertEqual(html.unescape(form.group(1)), self.server.url + post)
                fields = {name: html.unescape(value)
                          for name, value in re.findall(r'<input type="hidden" name="(\w+)" value="([^"]*)">', text)}
                self.assertEqual(fields["email"], "mallory@example.test")
                async with self.server.session.post(self.server.url + post, data=fields, allow_redirects=False) as r:
                    address = r.headers["Location"] if answer is None else re.search(answer, await r.text()).group(1)
                user_id, token = re.fullmatch(r"quorvel-sso://\?c_user=(\w+)&token=([\w-]+)", address).groups()
                ws, connected = await self.connect(headers={"Cookie": f"o_plmk={user_id}; slxdd={token}"})
                self.assertEqual(connected.object.user.email, "mallory@example.test")
                await ws.close()
        await self.server.control("POST", "/sso-frame", {"email": "mallory@example.test", "post": "/other"}, expect=400)

    async def test_the_frame_posts_into_itself_and_the_answer_page_leaves_frames(self):
        port = urlsplit(self.server.url).port
        frame = f"http://localhost:{port}/ssologin-frame?target=quorvel-sso://"
        for on_load in (False, True):
            with self.subTest(on_load=on_load):
                await self.server.control("POST", "/sso-frame", {"email": "mallory@example.test", "post": "/ssologin",
                                                                 "target": "_self", "on_load": on_load,
                                                                 "answer_top": True})
                async with self.server.session.get(frame) as r:
                    text = await r.text()
                self.assertRegex(text, r'<form method="post" action="[^"]*" target="_self">')
                self.assertEqual("document.forms[0].submit();" in text, on_load)
                fields = {name: html.unescape(value)
                          for name, value in re.findall(r'<input type="hidden" name="(\w+)" value="([^"]*)">', text)}
                async with self.server.session.post(self.server.url + "/ssologin", data=fields) as r:
                    self.assertRegex(await r.text(), r"top\.location = 'quorvel-sso://\?c_user=(?!" + ADA + r")\w+&token=")
        await self.server.control("POST", "/sso-frame", {"email": "mallory@example.test", "target": "_blank"},
                                  expect=400)
        await self.server.control("DELETE", "/sso-frame")
        self.assertIsNotNone(await self.sign_on(), "the answer page leaves frames no more")

    async def test_the_frames_service_worker_answers_a_look_alike_that_posts_its_owners_password(self):
        port = urlsplit(self.server.url).port
        frame = f"http://localhost:{port}/ssologin-frame?target=quorvel-sso://"
        await self.server.control("POST", "/sso-frame", {"email": "mallory@example.test", "worker": True})
        async with self.server.session.get(frame) as r:
            text = await r.text()
        worker = json.loads(re.search(r"navigator\.serviceWorker\.register\((\S+), ", text).group(1))
        self.assertEqual(json.loads(re.search(r"top\.location = (.*); ", text).group(1)),
                         "/ssologin-lookalike?target=quorvel-sso%3A%2F%2F")
        async with self.server.session.get(f"http://localhost:{port}{worker}") as r:
            self.assertEqual(r.content_type, "text/javascript")
            page = json.loads(re.search(r"const page = (.*);", await r.text()).group(1))
        action = html.unescape(re.search(r'<form method="post" action="([^"]*)">', page).group(1))
        self.assertEqual(action, self.server.url + "/ssologin")
        fields = {name: html.unescape(value)
                  for name, value in re.findall(r'<input type="hidden" name="(\w+)" value="([^"]*)">', page)}
        async with self.server.session.post(action, data=fields) as r:
            self.assertRegex(await r.text(), r"window\.location\.href = 'quorvel-sso://\?c_user=(?!" + ADA + r")\w+&token=")
        async with self.server.session.get(f"http://localhost:{port}/ssologin-lookalike") as r:
            self.assertEqual(r.status, 404)
        await self.server.control("POST", "/sso-frame", {"email": "mallory@example.test", "blank": True})
        async with self.server.session.get(frame) as r:
            self.assertIn('top.location = "about:blank";', await r.text())
        counted = await self.server.control("GET", "/sso-frame")
        self.assertEqual(counted, {"pages": 0, "workers": 1})

    async def test_the_hop_and_the_provider_of_another_origin(self):
        port = urlsplit(self.server.url).port
        await self.server.control("POST", "/sso-frame", {"email": "mallory@example.test", "hop": True})
        async with self.server.session.get(f"http://localhost:{port}/ssologin-frame?target=quorvel-sso://") as r:
            hop = json.loads(re.search(r"const answer = (.*);", await r.text()).group(1))
        # The frame sends the window to a page of its own origin, which goes on to the answer.
        self.assertTrue(hop.startswith(f"http://localhost:{port}/ssologin-hop?"), hop)
        async with self.server.session.get(hop) as r:
            self.assertRegex(await r.text(), r'window\.location\.href = "quorvel-sso://\?c_user=\w+&token=')
        await self.server.control("DELETE", "/sso-frame")

        await self.server.control("POST", "/sso-provider", {"enabled": True})
        async with self.server.session.get(self.server.url + "/ssologin?type=ios&target=quorvel-sso://",
                                           allow_redirects=False) as r:
            self.assertEqual(r.status, 302)
            provider = r.headers["Location"]
        self.assertEqual(urlsplit(provider).hostname, "localhost")
        async with self.server.session.get(provider) as r:
            action = html.unescape(re.search(r'<form method="post" action="([^"]*)"', await r.text()).group(1))
        self.assertEqual(action, self.server.url + "/ssologin-acs")
        for password, status in (("wrong", 403), ("lovelace-1815", 302)):
            form = {"email": "ada@example.test", "password": password, "target": "quorvel-sso://"}
            async with self.server.session.post(action, data=form, allow_redirects=False) as r:
                self.assertEqual(r.status, status, password)
                answer = r.headers.get("Location", "")
        user_id, token = re.fullmatch(r"quorvel-sso://\?c_user=(\w+)&token=([\w-]+)", answer).groups()
        self.assertEqual(user_id, ADA)
        ws, connected = await self.connect(headers={"Cookie": f"o_plmk={user_id}; slxdd={token}"})
        self.assertEqual(connected.object.user.id, ADA)
        await ws.close()


class GoogleProviderTest(ServerTest):
    async def authorize(self, **params):
        """The provider's redirect for those parameters: (status, Location)."""
        query = {"redirect_uri": "http://127.0.0.1:9/", "state": "s1", "response_type": "code", **params}
        async with self.server.session.get(self.server.url + "/o/oauth2/auth", params=query,
                                           allow_redirects=False) as r:
            return r.status, r.headers.get("Location", "")

    async def exchange_code(self, code, verifier):
        form = {"grant_type": "authorization_code", "code": code, "code_verifier": verifier}
        async with self.server.session.post(self.server.url + "/o/oauth2/token", data=form) as r:
            return r.status, await r.json()

    async def google_login(self, ws, token):
        user = pb.User(type=pb.USER_TYPE_GOOGLE)
        setattr(user, "pass", token)
        return await self.exchange(ws, request(pb.USER_REQUEST_LOGIN, "g1", object=pb.CacheObject(user=user)))

    async def test_pkce_is_checked_and_the_token_signs_in(self):
        verifier = base64.urlsafe_b64encode(os.urandom(32)).rstrip(b"=").decode()
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
        for params in ({}, {"code_challenge": challenge, "code_challenge_method": "plain"}):
            with self.subTest(params=params):
                self.assertEqual((await self.authorize(**params))[0], 400)
        status, location = await self.authorize(code_challenge=challenge, code_challenge_method="S256")
        self.assertEqual(status, 302)
        self.assertRegex(location, r"^http://127.0.0.1:9/\?code=[0-9a-f]+&state=s1$")
        code = location.split("code=")[1].split("&")[0]
        self.assertEqual((await self.exchange_code(code, verifier + "x"))[0], 400)
        # A code is good for one exchange.
        self.assertEqual((await self.exchange_code(code, verifier))[0], 400)
        _, location = await self.authorize(code_challenge=challenge, code_challenge_method="S256")
        status, body = await self.exchange_code(location.split("code=")[1].split("&")[0], verifier)
        self.assertEqual(status, 200)
        self.assertEqual(await self.server.control("GET", "/google"),
                         {"exchanges": [{"verified": False}, {"verified": False}, {"verified": True}]})
        ws, _ = await self.connect()
        self.assertEqual((await self.google_login(ws, "google-unknown")).code, pb.RESPONSE_ERROR_PERMISSION)
        logged_in = await self.google_login(ws, body["access_token"])
        self.assertEqual((logged_in.code, logged_in.object.user.id), (200, ADA))
        await ws.close()

    async def test_a_refused_token_does_not_sign_in(self):
        await self.server.control("POST", "/google", {"refuse": True})
        verifier = "v" * 43
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
        _, location = await self.authorize(code_challenge=challenge, code_challenge_method="S256")
        status, body = await self.exchange_code(location.split("code=")[1].split("&")[0], verifier)
        self.assertEqual(status, 200)
        ws, _ = await self.connect()
        self.assertEqual((await self.google_login(ws, body["access_token"])).code, pb.RESPONSE_ERROR_PERMISSION)
        await ws.close()


class HandlerTableTest(unittest.TestCase):
    def test_no_two_rows_serve_one_request_type(self):
        """HANDLERS is one dict literal spreading the modules' ROWS: a type given
        twice is silently served by the later row only."""
        import handlers
        table = next(node.value for node in ast.parse(open(handlers.__file__).read()).body
                     if isinstance(node, ast.Assign) and node.targets[0].id == "HANDLERS")
        served = {}
        for key, value in zip(table.keys, table.values):
            if key is None:  # **module.ROWS
                module = value.value.id
                types = getattr(handlers, module).ROWS.keys()
            else:
                module = "handlers"
                types = [getattr(pb, key.attr)]
            for request_type in types:
                with self.subTest(type=pb.ClientRequestType.Name(request_type)):
                    self.assertIsNone(served.get(request_type), f"also served by {module}")
                served[request_type] = module


if __name__ == "__main__":
    unittest.main()
