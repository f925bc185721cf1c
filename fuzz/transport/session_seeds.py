#!/usr/bin/python3
"""Seeds of the session-transport harnesses: HTTP answers as a server gives
them to the HTTP transport (http_transport), and server frames after the
upgrade to the web-socket transport (ds_transport), deflated with Python's
zlib where the message is compressed; and the handshakes of dtls_srtp, each
flight of the harness's DTLS server handed on whole, changed or cut, then
messages both ways and SRTP beside them.

  session_seeds.py --http fuzz/corpus/http_transport --ws fuzz/corpus/ds_transport \\
      --dtls fuzz/corpus/dtls_srtp
"""
import argparse
import hashlib
import json
import os
import struct
import zlib

GET, GET_WITHOUT_REDIRECT, POST, UPLOAD, DOWNLOAD = range(5)
POLLING, SHORT_TIMEOUT = 8, 16


def pieces(n):
    """The settings bits of writes of 1 << (2 * n) bytes."""
    return n << 5


def answer(status, headers=(), body=b"", length=True):
    head = b"HTTP/1.1 " + status.encode() + b"\r\n"
    for name, value in headers:
        head += name.encode() + b": " + value.encode() + b"\r\n"
    if length:
        head += b"Content-Length: " + str(len(body)).encode() + b"\r\n"
    return head + b"\r\n" + body


def chunked(body, size=7):
    out = b""
    for at in range(0, len(body), size):
        part = body[at:at + size]
        out += b"%x\r\n" % len(part) + part + b"\r\n"
    return out + b"0\r\n\r\n"


JSON = ("Content-Type", "application/json")
PUSHES = json.dumps([{"type": "BOARD_UPDATED", "request_id": "r1", "data": {"board": {"id": "B1", "revision": 7}}}])


def http_seeds():
    ok = answer("200 OK", [JSON], b'{"code":"RESPONSE_SUCCESS"}')
    return [
        bytes([GET | pieces(0)]) + ok,
        bytes([GET | pieces(3)]) + answer("200 OK", [JSON, ("Transfer-Encoding", "chunked")],
                                          chunked(PUSHES.encode()), length=False),
        bytes([GET]) + answer("302 Found", [("Location", "http://127.0.0.1:$PORT/next")]) + b"$NEXT" + ok,
        bytes([GET_WITHOUT_REDIRECT]) + answer("301 Moved Permanently", [("Location", "/elsewhere")]),
        bytes([GET]) + answer("404 Not Found", [("Content-Type", "text/plain")], b"no such board"),
        bytes([GET | pieces(1)]) + answer("200 OK", [("Connection", "close")], b"until the end", length=False),
        bytes([POST]) + b"HTTP/1.1 100 Continue\r\n\r\n" + ok,
        bytes([POST]) + answer("204 No Content", length=False),
        bytes([POST | POLLING | pieces(2)]) + answer("200 OK", [JSON], PUSHES.encode()) + b"$NEXT" +
        answer("200 OK", [JSON], b"[]"),
        bytes([UPLOAD]) + answer("200 OK", [JSON, ("Set-Cookie", "sid=2; Path=/")], b'{"id":"R1"}'),
        bytes([UPLOAD]) + answer("413 Payload Too Large", length=True),
        bytes([DOWNLOAD | pieces(4)]) + answer("200 OK", [("Content-Type", "application/octet-stream")],
                                               bytes(range(256)) * 8),
        bytes([DOWNLOAD]) + answer("200 OK", [("Content-Length", "4096")], b"short", length=False),
        bytes([DOWNLOAD]) + answer("206 Partial Content", [("Content-Range", "bytes 0-3/10")], b"abcd"),
        bytes([GET | SHORT_TIMEOUT]) + b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n",
    ]


def frame(opcode, payload, fin=True, rsv1=False):
    first = (0x80 if fin else 0) | (0x40 if rsv1 else 0) | opcode
    if len(payload) < 126:
        head = struct.pack("!BB", first, len(payload))
    elif len(payload) < 65536:
        head = struct.pack("!BBH", first, 126, len(payload))
    else:
        head = struct.pack("!BBQ", first, 127, len(payload))
    return head + payload


def deflated(message):
    compressor = zlib.compressobj(wbits=-15)
    data = compressor.compress(message) + compressor.flush(zlib.Z_SYNC_FLUSH)
    return data[:-4]


DEFLATE, DESKTOP_SHARE = 1, 2


def ws_pieces(n):
    return n << 2


def ws_seeds():
    push = PUSHES.encode()
    return [
        bytes([0]) + frame(1, push),
        bytes([ws_pieces(1)]) + frame(2, bytes(range(200))),
        bytes([0]) + frame(1, b"part one, ", fin=False) + frame(9, b"ping") + frame(0, b"part two"),
        bytes([0]) + frame(10, b"pong") + frame(1, b"after the pong"),
        bytes([0]) + frame(8, struct.pack("!H", 1000) + b"bye"),
        bytes([DEFLATE | ws_pieces(2)]) + frame(1, deflated(push), rsv1=True) + frame(1, deflated(push), rsv1=True),
        bytes([DEFLATE]) + frame(2, deflated(b"x" * 5000), rsv1=True),
        bytes([DEFLATE]) + frame(1, deflated(push)[:10], fin=False, rsv1=True) + frame(0, deflated(push)[10:]),
        bytes([DESKTOP_SHARE]) + frame(2, bytes(300)),
        bytes([DESKTOP_SHARE | ws_pieces(0)]) + frame(1, b"desktop"),
        bytes([0]) + b"\x81\xfe\x00\x05masked",
    ]


# The dtls_srtp harness's operations (DtlsSrtp_fuzz.cpp).
FLIGHT, XORED, CUT, DATAGRAM, SERVER_SENDS, CLIENT_SENDS = range(6)


def dtls_seeds():
    def op(kind, payload=b""):
        return bytes([kind, len(payload)]) + payload
    flights = op(FLIGHT) * 6
    srtp = bytes([0x80, 0x00, 0x00, 0x01]) + bytes(8) + bytes(range(20))
    srtcp = bytes([0x80, 0xC8, 0x00, 0x06]) + bytes(24)
    return [
        flights,
        flights + op(SERVER_SENDS, b"\x00\x07join-ok") + op(CLIENT_SENDS, b"\x00\x03ack") + op(DATAGRAM, srtp) +
        op(DATAGRAM, srtcp) + op(DATAGRAM, srtp),
        op(FLIGHT) + op(XORED, b"\x00" * 13 + b"\x01") + flights,
        op(FLIGHT) + op(CUT, b"\x30") + flights,
        op(DATAGRAM, b"\x16\xfe\xfd" + bytes(10)) + flights,
        op(CLIENT_SENDS, b"too early") + op(DATAGRAM, b"\x00\x04clear") + flights + op(DATAGRAM, b"\x15\xfe\xfd"),
    ]


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for data in seeds:
        with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--http", required=True)
    parser.add_argument("--ws", required=True)
    parser.add_argument("--dtls", required=True)
    args = parser.parse_args()
    write(args.http, http_seeds())
    write(args.ws, ws_seeds())
    write(args.dtls, dtls_seeds())


if __name__ == "__main__":
    main()
