#!/usr/bin/python3
"""Seeds of the media_connections and media_websocket harnesses, their
messages written by the test
peers' own encoder of the media servers' messages (testing/peers/media_pdu.py):
the audio socket's join answered, then commands (repeated), acknowledgements,
RTP (repeated), RTCP, quality and keep-alives from the server, commands and RTP
of the session, a refused join and a leave; the video transport's messages: a
command, RTP and RTCP, a peer-to-peer bind answer and the switch on and off.
The audio messages also go to the media web socket, one message a frame, and
over TLS and TCP, each behind its length.

  media_seeds.py --out fuzz/corpus/media_connections --ws fuzz/corpus/media_websocket \\
      --tcp fuzz/corpus/media_tcp
"""
import argparse
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "testing", "peers"))
import media_pdu  # noqa: E402
from session_seeds import write  # noqa: E402

CONF, ROSTER = 4321, b"r-17"
# The harness's operations (MediaConnections_fuzz.cpp).
SEND, COMMAND, RTP, VIDEO = 0, 1, 2, 3


def record(op, payload, client=0):
    return bytes([op | client << 2, len(payload)]) + payload


def rtp(sequence, ssrc=0x1234):
    return bytes([0x80, 0x00]) + struct.pack(">HII", sequence, 0, ssrc) + b"\x00" * 20


def rtcp():
    return bytes([0x80, 0xC8]) + struct.pack(">HI", 6, 1) + b"\x00" * 20


def command(sequence, command_type=2, value=1):
    message = {"type": 202, "sequence": sequence, "command_type": command_type, "value": value}
    if command_type == 3:
        message["rosters"] = [{"id": value, "state": 1, "flag": 0}]
    return media_pdu.build(message)


def build(message):
    return media_pdu.build(message)


def seeds():
    join = record(SEND, b"$JOIN")
    keep_alive = build({"type": 1, "version": 14, "conf_id": CONF, "id": ROSTER, "sent": 1, "received": 2,
                        "dropped": 0, "timestamp": 5, "flag": 0})
    audio = [
        join,
        join + record(SEND, command(1)) + record(SEND, command(1)) + record(SEND, command(2, 3, 7)),
        join + record(SEND, rtp(10)) + record(SEND, rtp(10)) + record(SEND, rtp(11)) + record(SEND, rtcp()),
        join + record(COMMAND, command(0, 4, 9)) + record(SEND, build({"type": 203, "sequence": 1})),
        join + record(RTP, rtp(1)) + record(SEND, keep_alive),
        join + record(SEND, build({"type": 21, "jitter": 1, "loss": 2, "rtt": 3, "receive_rate": 4})),
        record(SEND, build({"type": 4, "result": 403, "version": 14, "conf_id": CONF, "id": ROSTER, "second": b"",
                            "connection_type": 0, "sequence": 1, "public_address": b"127.0.0.1"})),
        join + record(SEND, build({"type": 6, "result": 0, "version": 14, "conf_id": CONF, "id": ROSTER,
                                   "connection_type": 0})),
    ]
    bind = build({"type": 16, "entries": [{"first": b"p", "local_address": b"192.0.2.1:5000",
                                           "public_address": b"198.51.100.2:6000"}], "self_flag": 1})
    video = [
        record(VIDEO, build({"type": 7, "command": b"\x00\x01\x02"})),
        record(VIDEO, build({"type": 8, "sequence": 1, "tick": 2, "flags": 0, "payload": b"frame"})),
        record(VIDEO, build({"type": 9, "payload": b"rtcp"})),
        record(VIDEO, build({"type": 19, "on": 1})) + record(VIDEO, bind) + record(SEND, build({"type": 17}), 2) +
        record(SEND, build({"type": 18}), 2) + record(VIDEO, build({"type": 19, "on": 0})),
    ]
    return audio + video + [b"".join(audio[1:4]) + b"".join(video)]


def stream_seeds(raw):
    """Settings (bits 1-3: the server's writes), then messages behind 16-bit
    lengths; raw: the bytes of a raw seed."""
    def messages(*payloads):
        return b"".join(struct.pack(">H", len(p)) + p for p in payloads)
    keep_alive = build({"type": 1, "version": 14, "conf_id": CONF, "id": ROSTER, "sent": 1, "received": 2,
                        "dropped": 0, "timestamp": 5, "flag": 0})
    return [
        bytes([0]) + messages(b"$JOIN"),
        bytes([2 << 1]) + messages(b"$JOIN", command(1), command(1), command(2, 3, 7), keep_alive),
        bytes([0]) + messages(b"$JOIN", rtp(10), rtp(10), rtp(11), rtcp()),
        bytes([1 << 1]) + messages(b"$JOIN", build({"type": 203, "sequence": 1}),
                                   build({"type": 21, "jitter": 1, "loss": 2, "rtt": 3, "receive_rate": 4})),
        bytes([0]) + messages(build({"type": 4, "result": 403, "version": 14, "conf_id": CONF, "id": ROSTER,
                                     "second": b"", "connection_type": 0, "sequence": 1,
                                     "public_address": b"127.0.0.1"})),
        bytes([1]) + raw,
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--ws")
    parser.add_argument("--tcp")
    args = parser.parse_args()
    write(args.out, seeds())
    if args.ws:
        # Raw: a ping between two fragments of one message, then a close.
        write(args.ws, stream_seeds(b"\x02\x02ab\x89\x00\x80\x01c\x88\x02\x03\xe8"))
    if args.tcp:
        # Raw: a whole message, then one whose length runs past the stream's end.
        write(args.tcp, stream_seeds(b"\x00\x02ab\x01\x00c"))


if __name__ == "__main__":
    main()
