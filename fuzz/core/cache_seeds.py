#!/usr/bin/python3
"""Seeds of the cache_files harness: each file of the harness's cache (by its
index, eleven of them) damaged each way the harness knows, cut at a few
lengths, changed at a few places, and two files damaged at once.

  cache_seeds.py --out fuzz/corpus/cache_files
"""
import argparse
import hashlib
import os
import struct

FILES = 11
# A change record's head (PBChangeFile.h) with a length that runs past the end.
TORN_RECORD = b"\xa2\xcb\x02\x7f\x0a\x05"


def record(index, op, payload=b""):
    return struct.pack("<BBH", index, op, len(payload)) + payload


def damages(index):
    yield record(index, 0, b"")
    yield record(index, 0, b"\x0a\x03abc\xff\xff\xff")
    for share in (0, 1, 128, 250):
        yield record(index, 1, bytes([share]))
    yield record(index, 2, bytes([0, 0x80, 100, 0x01, 200, 0xff]))
    yield record(index, 3, b"\x00garbage")
    yield record(index, 3, TORN_RECORD)
    yield record(index, 4)
    yield record(index, 5)
    yield record(index, 6, bytes([(index + 3) % FILES]))
    yield record(index, 7, b"half a save")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    seeds = [b""]
    for index in range(FILES):
        seeds.extend(damages(index))
        seeds.append(record(index, 1, b"\x80") + record((index + 1) % FILES, 4))
    for seed in seeds:
        with open(os.path.join(args.out, hashlib.sha1(seed).hexdigest()), "wb") as out:
            out.write(seed)
    print(f"{len(seeds)} seeds")


if __name__ == "__main__":
    main()
