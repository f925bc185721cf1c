#!/usr/bin/python3
"""Seeds and dictionary of the model_answers harness.

The seeds are the model tests' own answers, each to the type of request it
answered: the tests run with QV_RECORD_MODEL_ANSWERS set, their fake core
writes "TYPE ANSWER" for every answer it hands out (an empty line for each
fake made), and each test's answers become a seed that runs every operation of
the harness first, so that each answer finds its request. Answers that only
say success, failure or pending are left out of all but their first seed.

A seed per test file also sets the properties its tests give the fake core
("=NAME VALUE" lines, the literal values of its SetProperty calls) between two
runs of every operation.

The dictionary holds the keys and names the model layer reads from answers
(string literals of model/ beside a JSON read) and the request types and answer
codes of the recording.

  answer_seeds.py --tests build/bin/model_tests --out fuzz/corpus/model_answers \\
      --dict fuzz/dict/model_answers.dict
"""
import argparse
import glob
import hashlib
import json
import os
import re
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# The harness's operations (kOperations in ModelAnswers_fuzz.cpp): a seed
# runs each once, "!" and a printable byte that picks it (modulo their number).
HARNESS = os.path.join(HERE, "ModelAnswers_fuzz.cpp")
# Where the model layer reads a member of an answer.
READS = [
    re.compile(r'\[\s*"([a-z][a-z0-9_]*)"\s*\]'),
    re.compile(r'(?:isMember|get|removeMember|[A-Za-z]*ValueWithKey|[A-Za-z]*WithName|[a-z]+Of)\(\s*"([a-z][a-z0-9_]*)"'),
    re.compile(r'\(\s*[a-zA-Z_.>-]+,\s*"([a-z][a-z0-9_]*)"\s*\)'),
]
CODES = re.compile(r'"((?:RESPONSE|ACTION|[A-Z]+_EVENT|[A-Z]+_UPDATED|[A-Z]+_(?:ADD|DELETE|UPDATE))[A-Z_]*)"')


def compact(answer):
    try:
        return json.dumps(json.loads(answer), separators=(",", ":"))
    except ValueError:
        return answer


def record(tests):
    with tempfile.NamedTemporaryFile(suffix=".answers") as out:
        env = dict(os.environ, QV_RECORD_MODEL_ANSWERS=out.name)
        subprocess.run([tests, "--gtest_brief=1"], env=env, stdout=subprocess.DEVNULL, check=False)
        with open(out.name, encoding="utf-8", errors="replace") as f:
            text = f.read()
    runs = []
    for block in text.split("\n\n"):
        lines = []
        for line in block.split("\n"):
            kind, _, answer = line.partition(" ")
            if kind and answer:
                lines.append((kind, compact(answer)))
        if lines:
            runs.append(lines)
    return runs


# A test's SetProperty(object, item, "name", literal value).
PROPERTY = re.compile(r'SetProperty\([^;]*?,\s*"([a-z][a-z0-9_]*)",\s*(?:Json::(?:U?Int64|Value)\()?'
                      r'("(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?|true|false)\)?\)')


def properties(text):
    """The "=NAME VALUE" lines of a test file's literal property values."""
    lines = []
    for name, literal in PROPERTY.findall(text):
        try:
            value = json.loads(literal)
        except ValueError:
            continue
        lines.append("=%s %s\n" % (name, json.dumps(value)))
    return lines


def plain(answer):
    """An answer that carries nothing but its code."""
    try:
        value = json.loads(answer)
    except ValueError:
        return False
    return isinstance(value, dict) and not value.get("data") and set(value) <= {"code", "data", "error"}


def write(out, text):
    data = text.encode()
    with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def dictionary(runs):
    words = set()
    for path in glob.glob(os.path.join(SOURCE, "model", "**", "*.cpp"), recursive=True):
        if path.endswith("_test.cpp"):
            continue
        with open(path) as f:
            text = f.read()
        for pattern in READS:
            words.update(pattern.findall(text))
        words.update(CODES.findall(text))
    for lines in runs:
        words.update(kind for kind, _ in lines)
    return sorted(words)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tests", required=True, help="the model tests' program")
    parser.add_argument("--out", required=True)
    parser.add_argument("--dict", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    runs = record(args.tests)
    with open(HARNESS) as f:
        table = re.search(r"kOperations\[\] = \{(.*?)\n\};", f.read(), re.S).group(1)
    count = len(re.findall(r"^    \[\]\(Models& m\)", table, re.M))
    operations = "".join("!" + chr(32 + (i - 32) % count) + "\n" for i in range(count))
    seen = set()
    for lines in runs:
        kept = []
        for kind, answer in lines:
            if (kind, answer) in seen and (plain(answer) or len(kept) > 40):
                continue
            seen.add((kind, answer))
            kept.append(kind + " " + answer + "\n")
        if any(not plain(line.partition(" ")[2]) for line in kept):
            write(args.out, operations + "".join(kept))
    for path in sorted(glob.glob(os.path.join(SOURCE, "model", "**", "*_test.cpp"), recursive=True)):
        with open(path) as f:
            lines = properties(f.read())
        if lines:
            write(args.out, operations + "".join(dict.fromkeys(lines)) + operations)
    with open(args.dict, "w") as f:
        f.write("# Keys and names the model layer reads from the core's answers, and the\n"
                "# request types and codes of the model tests' answers (answer_seeds.py).\n")
        for word in dictionary(runs):
            f.write('"%s"\n' % word)


if __name__ == "__main__":
    main()
