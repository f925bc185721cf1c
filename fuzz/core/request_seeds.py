#!/usr/bin/python3
"""Seeds of the core_requests harness from the core's own tests: every JSON
request text a test of isdk/ asks the core, its ids replaced by the harness's
"$n" (the user, the binders, the organisation, the team, then the first id an
answer taught), each followed by a success answer of what it sent; and per test
file all of its requests in order, then a log-out.

  request_seeds.py --out fuzz/corpus/core_requests
"""
import argparse
import glob
import hashlib
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
RAW = re.compile(r'R"\((\{"(?:type|request_id)".*?\})\)"', re.S)
ON = re.compile(r'\bOn\(\s*"([^"]*)",\s*"[^"]*",\s*"([A-Z_]+)"(?:,\s*R"\((.*?)\)")?', re.S)


def harness_id(value):
    if value.startswith("U"):
        return "$0"
    if value.startswith("G"):
        return "$3"
    if value.startswith("T"):
        return "$4"
    if value.startswith(("B", "R")):
        return "$1"
    return "$5"


def requests_of(text):
    found = []
    for match in RAW.finditer(text):
        try:
            found.append(json.loads(match.group(1)))
        except ValueError:
            pass
    for object_id, type_, data in ON.findall(text):
        request = {"type": type_, "object_id": object_id}
        try:
            request["data"] = json.loads(data) if data else {}
        except ValueError:
            continue
        found.append(request)
    for request in found:
        request.pop("request_id", None)
        for key in ("object_id", "item_id"):
            if isinstance(request.get(key), str) and request[key]:
                request[key] = harness_id(request[key])
    return [r for r in found if isinstance(r.get("type"), str)]


def write(out, text):
    data = text.encode()
    with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(SOURCE, "isdk", "**", "*_test.cpp"), recursive=True)):
        with open(path) as f:
            requests = requests_of(f.read())
        lines = [json.dumps(r, separators=(",", ":")) for r in requests]
        for line in lines:
            write(args.out, line + "\n!a0\n")
        if lines:
            write(args.out, "\n".join(lines) + "\n!a0\n!f1\n!o\n")


if __name__ == "__main__":
    main()
