#!/usr/bin/python3
"""The media-server messages, written from their wire tables: builds and
parses every message type the client writes or reads.

All integers are big-endian; a text is a 16-bit byte count and that many
bytes. Parsing follows the client's reading rules: the flag byte of type 1
is not read, the flag byte of type 2 is read only when present, a cut entry
of the audio roster (type 202, command type 3) ends the list, and every other
missing byte fails the message. Trailing bytes are not looked at.

Fields print as "name=value" in table order, separated by blanks: integers
in decimal, texts and byte strings in hex, lists as "name=" and entries
separated by ";" with their values separated by ":".

Standard input, one request a line; one answer a line:
  parse <hex>     ->  ok <fields>   |  fail
  rebuild <hex>   ->  ok <hex of the message built from the parsed fields>  |  fail
  qos-parse <hex>, qos-rebuild <hex>: the same for a QoS engine message
"""
import struct
import sys

WIDTH = {"u8": 1, "i8": 1, "u16": 2, "u32": 4, "i32": 4, "u64": 8}
FORMAT = {"u8": ">B", "i8": ">b", "u16": ">H", "u32": ">I", "i32": ">i", "u64": ">Q"}

ROSTER_ENTRY = [("id", "u32"), ("bits", "u8")]

LAYOUTS = {
    1: [("type", "u16"), ("version", "u16"), ("conf_id", "u32"), ("id", "text"), ("sent", "u32"),
        ("received", "u32"), ("dropped", "u32"), ("timestamp", "u64"), ("flag", "u8", "unread")],
    2: [("type", "u16"), ("result", "u16"), ("version", "u16"), ("conf_id", "u32"), ("id", "text"),
        ("sent", "u32"), ("received", "u32"), ("dropped", "u32"), ("timestamp", "u64"),
        ("flag", "u8", "optional")],
    3: [("type", "u16"), ("version", "u16"), ("conf_id", "u32"), ("roster_id", "text"),
        ("authorization", "text"), ("connection_type", "u16"), ("sequence", "u32"), ("sdp", "text")],
    4: [("type", "u16"), ("result", "u16"), ("version", "u16"), ("conf_id", "u32"), ("id", "text"),
        ("second", "text"), ("connection_type", "u16"), ("sequence", "u32"), ("public_address", "text")],
    5: [("type", "u16"), ("version", "u16"), ("conf_id", "u32"), ("roster_id", "text"),
        ("connection_type", "u16")],
    6: [("type", "u16"), ("result", "u16"), ("version", "u16"), ("conf_id", "u32"), ("id", "text"),
        ("connection_type", "u16")],
    7: [("type", "u16"), ("command", "rest")],
    8: [("type", "u16"), ("sequence", "u16"), ("tick", "u32"), ("flags", "u8"), ("payload", "text")],
    9: [("type", "u16"), ("payload", "text")],
    12: [("type", "u16"), ("flag", "u8"), ("payload", "text")],
    13: [("type", "u16")],
    14: [("type", "u16"), ("version", "u16"), ("value", "u32"),
         ("entries", [("value", "u32"), ("first", "u16"), ("second", "u16"), ("third", "u16")], "strict")],
    15: [("type", "u16"), ("local_address", "text"), ("public_address", "text")],
    16: [("type", "u16"),
         ("entries", [("first", "text"), ("local_address", "text"), ("public_address", "text")], "strict"),
         ("self_flag", "u8")],
    17: [("type", "u16")],
    18: [("type", "u16")],
    19: [("type", "u16"), ("on", "u8")],
    21: [("type", "u16"), ("jitter", "u32"), ("loss", "u32"), ("rtt", "u32"), ("receive_rate", "u32")],
    203: [("type", "u16"), ("sequence", "u32")],
}

# The QoS engine's messages, carried as the payload of type 12: a one-byte
# type, a 32-bit reserve, then the body. Every missing byte fails the message,
# and so does a type byte other than the one asked for.
QOS_HEAD = [("type", "u8"), ("reserve", "u32")]
QOS_LAYOUTS = {
    1: QOS_HEAD + [("sequence", "u16")],
    2: QOS_HEAD + [("flag", "i8")],
    3: QOS_HEAD + [("net_type", "u8")],
    4: QOS_HEAD + [("level", "u8")],
    5: QOS_HEAD + [("probe_type", "u8"), ("response", "u8"), ("sequence", "u16"),
                   ("received", "i32"), ("rate", "i32")],
}

AUDIO_COMMAND_HEAD = [("type", "u16"), ("sequence", "u32"), ("command_type", "u16")]


def audio_command_tail(command_type):
    if command_type in (1, 2):
        return [("value", "u16")]
    if command_type in (4, 5, 6):
        return [("value", "u32")]
    if command_type == 3:
        return [("rosters", ROSTER_ENTRY, "cut-ends")]
    return []


class Cut(Exception):
    """Too few bytes for a field that must be there."""


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def left(self):
        return len(self.data) - self.at

    def take(self, n):
        if self.left() < n:
            raise Cut()
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def scalar(self, kind):
        return struct.unpack(FORMAT[kind], self.take(WIDTH[kind]))[0]

    def text(self):
        (n,) = struct.unpack(">H", self.take(2))
        return self.take(n)


def read_fields(reader, layout, out):
    for field in layout:
        name, kind = field[0], field[1]
        rule = field[2] if len(field) > 2 else None
        if isinstance(kind, list):
            count = reader.scalar("u16")
            entries = []
            for _ in range(count):
                if rule == "cut-ends" and reader.left() < sum(WIDTH[k] for _, k in kind):
                    break
                entry = {}
                read_fields(reader, kind, entry)
                entries.append(entry)
            out[name] = entries
        elif rule == "unread":
            out[name] = reader.scalar(kind) if reader.left() >= WIDTH[kind] else 0
            out.setdefault("_unreported", []).append(name)
        elif rule == "optional":
            out[name] = reader.scalar(kind) if reader.left() >= WIDTH[kind] else 0
        elif kind == "text":
            out[name] = reader.text()
        elif kind == "rest":
            out[name] = reader.take(reader.left())
        else:
            out[name] = reader.scalar(kind)


def layout_of(message):
    if message["type"] == 202:
        return AUDIO_COMMAND_HEAD + audio_command_tail(message["command_type"])
    return LAYOUTS[message["type"]]


def parse(data):
    """The message's fields, or None when the client's reader would fail."""
    reader = Reader(data)
    message = {}
    try:
        (message["type"],) = struct.unpack(">H", reader.take(2))
        if message["type"] == 202:
            read_fields(reader, AUDIO_COMMAND_HEAD[1:], message)
            read_fields(reader, audio_command_tail(message["command_type"]), message)
        elif message["type"] in LAYOUTS:
            read_fields(reader, LAYOUTS[message["type"]][1:], message)
        else:
            return None
    except Cut:
        return None
    for entry in message.get("rosters", []):
        entry["state"], entry["flag"] = entry["bits"] & 3, (entry.pop("bits") >> 2) & 1
    return message


def parse_qos(data):
    """A QoS engine message's fields, or None when the client's reader would fail."""
    if not data or data[0] not in QOS_LAYOUTS:
        return None
    message = {}
    try:
        read_fields(Reader(data), QOS_LAYOUTS[data[0]], message)
    except Cut:
        return None
    return message


def write_fields(layout, values):
    out = b""
    for field in layout:
        name, kind = field[0], field[1]
        value = values.get(name, 0)
        if isinstance(kind, list):
            out += struct.pack(">H", len(value))
            for entry in value:
                out += write_fields(kind, entry)
        elif kind == "text":
            out += struct.pack(">H", len(value)) + value
        elif kind == "rest":
            out += value
        else:
            out += struct.pack(FORMAT[kind], value)
    return out


def build(message):
    message = dict(message)
    if "rosters" in message:
        message["rosters"] = [{"id": e["id"], "bits": (e["flag"] & 1) << 2 | (e["state"] & 3)}
                              for e in message["rosters"]]
    return write_fields(layout_of(message), message)


def show(value):
    if isinstance(value, bytes):
        return value.hex()
    if isinstance(value, list):
        return ";".join(":".join(show(v) for v in entry.values()) for entry in value)
    return str(value)


def fields_text(message):
    hidden = set(message.get("_unreported", [])) | {"_unreported"}
    return " ".join(f"{name}={show(value)}" for name, value in message.items() if name not in hidden)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        op, data = words[0], bytes.fromhex(words[1] if len(words) > 1 else "")
        message = parse_qos(data) if op.startswith("qos-") else parse(data)
        if message is None:
            print("fail")
        elif op in ("parse", "qos-parse"):
            print("ok", fields_text(message))
        elif op == "rebuild":
            print("ok", build(message).hex())
        elif op == "qos-rebuild":
            print("ok", write_fields(QOS_LAYOUTS[message["type"]], message).hex())
        else:
            print("fail")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
