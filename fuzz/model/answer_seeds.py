#!/usr/bin/python3
"""Seeds of the model_answers harness from the model layer's own tests: every
answer text ({"code": ...}) a test of model/ plays, each handed to each of the
first requests the harness's models (one of every folder) send, and per test
file all of its answers in order to requests in turn.

  answer_seeds.py --out fuzz/corpus/model_answers
"""
import argparse
import glob
import hashlib
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
RAW = re.compile(r'R"\((\{"code".*?\})\)"', re.S)
# The requests the harness's models send first (ModelAnswers_fuzz.cpp); the
# harness picks one by a line's first byte modulo their number.
FIRST_REQUESTS = 25
BASE = 48 + (-48 % FIRST_REQUESTS)


def write(out, text):
    data = text.encode()
    with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    answers = set()
    for path in sorted(glob.glob(os.path.join(SOURCE, "model", "**", "*_test.cpp"), recursive=True)):
        with open(path) as f:
            texts = []
            for match in RAW.finditer(f.read()):
                try:
                    texts.append(json.dumps(json.loads(match.group(1)), separators=(",", ":")))
                except ValueError:
                    pass
        answers.update(texts)
        if texts:
            write(args.out, "".join(chr(BASE + i % FIRST_REQUESTS) + t + "\n" for i, t in enumerate(texts)))
    for text in sorted(answers):
        write(args.out, "".join(chr(BASE + i) + text + "\n" for i in range(FIRST_REQUESTS)))


if __name__ == "__main__":
    main()
