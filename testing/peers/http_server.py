#!/usr/bin/python3
"""HTTP/1.1 keep-alive test server on Python's http.server.

Prints "PORT <n>" once listening on 127.0.0.1. Endpoints (GET unless noted):
  /echo            the request as text: request line, headers in order, "body <length>"
  /stats           text: connections accepted so far (this one included), requests
                   answered per first path part, connections open now and at most
  /slow/<ms>       answers "slow" after ms milliseconds
  /bytes/<n>       n bytes of a fixed pattern with Content-Length
  /chunked/<n>     the same bytes, chunked
  /until-close/<n> the same bytes without a length, ended by closing the connection
  /status/<code>   that status with a short body (none for 204)
  /chain/<n>       302 to /chain/<n-1> ... /chain/0 answers 200
  /loop            302 to itself
  /goto?to=<url>[&status=<code>]  302 (or that redirect status) to <url> as given (relative or absolute)
  /moved-body/<n>?to=<url>  302 to <url> with n bytes of body ("endless": a chunked body that never ends)
  /drop-next       answers, then drops the next request on the same connection unanswered
  /stall-headers   reads the request and never answers
  /stall-body/<n>  announces 1 MiB, sends n bytes, then stalls
  POST /upload     "<body length> <MD5>"
  POST to /bytes, /chunked or /until-close answers as GET does
  POST /see-other  303 to /echo
Options: --tls CERT KEY serves https.
"""
import hashlib
import http.server
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

PATTERN = bytes(range(256)) * 4096  # 1 MiB


def echo_text(method, target, version, headers, body):
    """The request as text: the request line, "name: value" lines, "body <length>"."""
    lines = ["%s %s %s" % (method, target, version)] + ["%s: %s" % h for h in headers]
    return ("\n".join(lines + ["body %d" % len(body)]) + "\n").encode()


def pattern(n):
    out = bytearray()
    while len(out) < n:
        out += PATTERN[: n - len(out)]
    return bytes(out)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    accepted = 0
    open_now = 0
    most_open = 0
    requests = {}
    lock = threading.Lock()

    def get_request(self):
        conn, addr = super().get_request()
        with self.lock:
            Server.accepted += 1
        return conn, addr

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests

    def process_request_thread(self, request, client_address):
        with self.lock:
            Server.open_now += 1
            Server.most_open = max(Server.most_open, Server.open_now)
        try:
            super().process_request_thread(request, client_address)
        finally:
            with self.lock:
                Server.open_now -= 1


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    drop_next = False

    def log_message(self, *args):
        pass

    def send_body(self, code, body, ctype="application/octet-stream", extra=()):
        self.send_response(code)
        for name, value in extra:
            self.send_header(name, value)
        if code != 204:
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if code != 204:
            self.wfile.write(body)

    def route(self):
        # Through a proxy the target is the absolute URL.
        target = self.path
        if target.startswith("http://") or target.startswith("https://"):
            target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
        parsed = urllib.parse.urlsplit(target)
        parts = [p for p in parsed.path.split("/") if p]
        return parts, urllib.parse.parse_qs(parsed.query)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        data = b""
        while len(data) < length:
            piece = self.rfile.read(min(65536, length - len(data)))
            if not piece:
                break
            data += piece
        return data

    def handle_one_request(self):
        if self.drop_next:
            # Read the request line so the client has sent it, then vanish.
            self.rfile.readline()
            self.close_connection = True
            self.connection.close()
            return
        super().handle_one_request()

    def do_GET(self):
        self.dispatch(b"")

    def do_POST(self):
        self.dispatch(self.read_body())

    def dispatch(self, body):
        parts, query = self.route()
        name = parts[0] if parts else ""
        arg = parts[1] if len(parts) > 1 else ""
        with Server.lock:
            Server.requests[name] = Server.requests.get(name, 0) + 1
        if name == "echo":
            self.send_body(200, echo_text(self.command, self.path, self.request_version, self.headers.items(), body))
        elif name == "stats":
            lines = ["accepted %d" % Server.accepted, "most_open %d" % Server.most_open, "open_now %d" % Server.open_now]
            lines += ["requests/%s %d" % item for item in sorted(Server.requests.items())]
            self.send_body(200, ("\n".join(lines) + "\n").encode(), "text/plain")
        elif name == "slow":
            time.sleep(int(arg) / 1000.0)
            self.send_body(200, b"slow", "text/plain")
        elif name == "bytes":
            self.send_body(200, pattern(int(arg)))
        elif name == "chunked":
            data = pattern(int(arg))
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(data), 1000):
                piece = data[i : i + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif name == "until-close":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(pattern(int(arg)))
            self.close_connection = True
        elif name == "status":
            code = int(arg)
            extra = [("Proxy-Authenticate", 'Basic realm="x"')] if code == 407 else []
            self.send_body(code, b"status %d" % code, "text/plain", extra)
        elif name == "chain":
            n = int(arg)
            if n == 0:
                self.send_body(200, b"end of chain", "text/plain")
            else:
                host = self.headers.get("Host", "127.0.0.1").split(":")[0]
                port = self.server.server_address[1]
                scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
                self.send_body(302, b"", extra=[("Location", "%s://%s:%d/chain/%d" % (scheme, host, port, n - 1))])
        elif name == "loop":
            port = self.server.server_address[1]
            self.send_body(302, b"", extra=[("Location", "http://127.0.0.1:%d/loop" % port)])
        elif name == "goto":
            status = int(query.get("status", ["302"])[0])
            self.send_body(status, b"moved", "text/plain", [("Location", query["to"][0])])
        elif name == "moved-body":
            self.send_response(302)
            self.send_header("Location", query["to"][0])
            if arg == "endless":
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                piece = PATTERN[:65536]
                while True:  # until the client hangs up, slowly enough not to fill a client that holds it all
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    time.sleep(0.01)
            self.send_header("Content-Length", arg)
            self.end_headers()
            left = int(arg)
            while left > 0:
                self.wfile.write(PATTERN[: min(left, len(PATTERN))])
                left -= len(PATTERN)
        elif name == "drop-next":
            self.send_body(200, b"first", "text/plain")
            self.drop_next = True
        elif name == "stall-headers":
            time.sleep(60)
        elif name == "stall-body":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            self.wfile.write(pattern(int(arg)))
            self.wfile.flush()
            time.sleep(60)
        elif name == "upload":
            self.send_body(200, b"%d %s" % (len(body), hashlib.md5(body).hexdigest().encode()), "text/plain")
        elif name == "see-other":
            self.send_body(303, b"", extra=[("Location", "/echo")])
        else:
            self.send_body(404, b"no such thing", "text/plain")


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
