#!/usr/bin/python3
"""Per-message deflate as Python's zlib does it, for checking our codec.

usage: ws_zlib.py deflate|inflate WINDOW_BITS [--no-context-takeover] [--level=N] IN OUT

IN and OUT hold a sequence of messages, each as a 4-byte big-endian length and
its bytes. deflate compresses each message (sync flush, 00 00 FF FF tail
removed, as on the wire); inflate reverses that. With --no-context-takeover
every message gets a fresh stream; --level sets the compression level.
"""
import struct
import sys
import zlib

TAIL = b"\x00\x00\xff\xff"


def read_messages(path):
    data = open(path, "rb").read()
    pos = 0
    while pos < len(data):
        (n,) = struct.unpack_from(">I", data, pos)
        pos += 4
        yield data[pos:pos + n]
        pos += n


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    no_takeover = "--no-context-takeover" in sys.argv
    level = next((int(a.split("=")[1]) for a in sys.argv if a.startswith("--level=")), -1)
    mode, bits, src, dst = args[0], int(args[1]), args[2], args[3]
    codec = None
    out = []
    for message in read_messages(src):
        if codec is None or no_takeover:
            codec = (zlib.compressobj(level, wbits=-bits) if mode == "deflate"
                     else zlib.decompressobj(wbits=-bits))
        if mode == "deflate":
            data = codec.compress(message) + codec.flush(zlib.Z_SYNC_FLUSH)
            assert data.endswith(TAIL)
            data = data[:-4]
        else:
            data = codec.decompress(message + TAIL)
        out.append(struct.pack(">I", len(data)) + data)
    open(dst, "wb").write(b"".join(out))


if __name__ == "__main__":
    main()
