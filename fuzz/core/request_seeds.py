#!/usr/bin/python3
"""Seeds and the dictionary of the core_requests harness.

From the core's own tests: every JSON request text a test of core/ asks the
core, its ids replaced by the harness's "$n" (the user, the binders, the
organisation, the team, then the first id an answer taught), each followed by
a success answer of what it sent; and per test file all of its requests in
order, then a log-out.

This computer's file agent: started with its access code, then each kind of
request another device pushes to it (the harness signs them), answered by the
model layer; written to core_requests and, with a local file to send, to
resource_answers. And for resource_answers, each table's requests naming
local files under every key that names one, their uploads answered.

From the core's handler tables: every request type a table of core/ names
(a row `{"TYPE", &Class::Handler...}`), asked of the object its table serves
(items of a binder after a read of the binder's list that teaches their ids,
the last of which "$-1" names), alone and all of a table's types in one input,
a property read asking for every name of the property tables beside it; and
the dictionary of the type names and the interface's keys.

  request_seeds.py --out fuzz/corpus/core_requests --dict fuzz/dict/core_requests.dict \
      --resources-out fuzz/corpus/resource_answers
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
ROW = re.compile(r'^\s*\{"([A-Z][A-Z0-9_]+)",\s*&', re.M)
# A property's name in a file that reads properties: a row of its table, or
# a name compared with.
PROPERTY_ROW = re.compile(r'^\s*\{"([a-z][a-z0-9_]*)",|\bname == "([a-z][a-z0-9_]*)"', re.M)

# The object a table's requests go to, by the file that holds the table: the
# object id, and for a binder's items the list whose read teaches their ids.
TABLE_TARGETS = [
    (r"core/user/|core/agent/", "$0", None),
    (r"core/group/CQVGroup", "$3", None),
    (r"core/group/|core/useritems/", "$0", None),
    (r"core/workflow/CQVTodo", "$1", "todos"),
    (r"core/(file|page|workflow)/CQV(Page|File|Reference)", "$1", "files"),
    (r"core/file/CQVFolder", "$1", "folders"),
    (r"core/comment/CQVComment", "$1", "comments"),
    (r"core/signature/CQV(BoardSignature|SignaturePage|BoardSignee)", "$1", "signatures"),
    (r"core/workflow/CQVTransaction|core/workflow/CQVFlow", "$1", "transactions"),
    (r"core/member/CQVBoard(User|Actor)", "$1", "users"),
    (r"core/board/CQVBoardTag", "$1", "tags"),
    (r"core/feed/CQVFeed|core/file/CQVBoardResource", "$1", "feeds"),
    (r"", "$1", None),
]
# The interface's keys and values that requests are made of.
KEYWORDS = ['"type"', '"object_id"', '"item_id"', '"data"', '"options"', '"filters"', '"property"',
            '"properties"', '"is_subscribe"', '"name"', '"sequence"', '"text"', '"path"', '"email"', '"emails"',
            '"user_id"', '"board_id"', '"session_key"', '"tags"', '"key"', '"value"', "true", "false", "null",
            '"meet_key"', '"K_OWN"', '"PR1"', '"topic"', '"B0000000000000000000006"',
            '"$0"', '"$1"', '"$2"', '"$3"', '"$4"', '"$-1"', '"$-2"', "!a0", "!f0", "!d", "!c", "!o", "!s ", "!g ",
            # the text format of what the server sends ("!s", "!g")
            " code: RESPONSE_SUCCESS", " code: RESPONSE_SUBSCRIPTION_DATA", " type: ", " sequence: ", " object { ",
            " board { ", " user { ", " group { ", " session { ", " user_roster { ", " is_deleted: true", " } ",
            " request_type: ", " parent_path: ", ' agent_id: "A1"']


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


def line(request):
    return json.dumps(request, separators=(",", ":"))


def write(out, text):
    data = text.encode()
    with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def test_seeds(out):
    for path in sorted(glob.glob(os.path.join(SOURCE, "core", "**", "*_test.cpp"), recursive=True)):
        with open(path) as f:
            lines = [line(r) for r in requests_of(f.read())]
        for one in lines:
            write(out, one + "\n!a0\n")
        if lines:
            write(out, "\n".join(lines) + "\n!a0\n!f1\n!o\n")


# The agent of the harness's user (FuzzedCore.h) and the pushes it serves:
# (request type, more of the entry, the model layer's answer).
AGENT_START = {"type": "START_AGENT_SERVE",
               "data": {"unique_id": "desk-1", "name": "Desk", "os_type": 100, "pass_code": "x"}}
AGENT_PUSHES = [
    ("AGENT_REQUEST_LIST_FOLDER", "", {"type": "SEND_RESPONSE", "data": {"entry_id": "$-1", "message": "ok"}}),
    ("AGENT_REQUEST_DOWNLOAD_FILE", ' name: "report.pdf"',
     {"type": "SEND_FILE_RESPONSE", "data": {"entry_id": "$-1", "file_path": "$FILE0", "file_name": "report.pdf",
                                             "board_id": "$1"}}),
    ("AGENT_REQUEST_PREVIEW_FILE", ' name: "cover.png" width: 64 height: 64',
     {"type": "SEND_FILE_RESPONSE", "data": {"entry_id": "$-1", "file_path": "$FILE2", "file_name": "cover.png"}}),
    ("AGENT_REQUEST_UPLOAD_RESOURCE", ' name: "voice.m4a"',
     {"type": "RESOURCE_UPLOAD_RESPONSE", "data": {"entry_id": "$-1"}}),
    ("AGENT_REQUEST_QUERY_UPLOAD_PROGRESS", ' upload_sequence: "1"',
     {"type": "SEND_RESPONSE", "data": {"entry_id": "$-1", "message": "50"}}),
]


def agent_seeds(outs):
    lines = [line(AGENT_START), "!a0", "!a0"]
    for number, (kind, more, reply) in enumerate(AGENT_PUSHES):
        push = (f'!g request_type: {kind} agent_id: "A1" channel_id: "ch-{number}"'
                f' parent_path: "/home/ada/Documents"{more}')
        one = lines[:3] + [push, line(reply), "!a0"]
        lines += one[3:]
        for out in outs:
            write(out, "\n".join(one) + "\n")
    for out in outs:
        write(out, "\n".join(lines) + "\n!a0\n")


def table_types():
    """(file relative to the tree, type) of every row of the core's tables."""
    return [(relative, type_) for relative, text in core_sources() for type_ in ROW.findall(text)]


def target_of(relative):
    return next((object_id, items) for pattern, object_id, items in TABLE_TARGETS if re.search(pattern, relative))


def core_sources():
    """(file relative to the tree, text) of the core's sources but its tests."""
    for path in sorted(glob.glob(os.path.join(SOURCE, "core", "**", "*.cpp"), recursive=True)):
        if not path.endswith("_test.cpp"):
            with open(path) as f:
                yield os.path.relpath(path, SOURCE), f.read()


def property_names():
    """The names a "RETRIEVE_PROPERTY" asks for, by the target of the files
    whose tables name them: (object id, list of the items or None)."""
    names = {}
    for relative, text in core_sources():
        if "GetProperty(const std::string& request_id" in text:
            names.setdefault(target_of(relative), set()).update(a or b for a, b in PROPERTY_ROW.findall(text))
    return {target: sorted(found) for target, found in names.items()}


# The local files of resource_answers' seeds ("$FILE<k>"), under each key by
# which the core's requests name a file to upload.
LOCAL_FILES = {"file_path": "$FILE0", "path": "$FILE1", "cover_path": "$FILE2", "resource_path": "$FILE2",
               "thumbnail_path": "$FILE2", "vector_path": "$FILE0", "media_path": "$FILE1", "content_path": "$FILE0",
               "background_path": "$FILE2", "original_file": "$FILE0", "src_file": "$FILE0", "crash_file": "$FILE3",
               "file_name": "report.pdf", "board_id": "$1"}


def table_inputs(rows, data=None, after="", alone=True):
    """Inputs of each type alone (when alone) and of all of a table's, asked
    with data when given, each followed by the events after."""
    by_file = {}
    properties = property_names()
    for relative, type_ in rows:
        object_id, items = target_of(relative)
        request = {"type": type_, "object_id": object_id}
        if data:
            request["data"] = data
        elif type_ == "RETRIEVE_PROPERTY":
            request["data"] = {"properties": properties.get((object_id, items), [])}
        prefix = ""
        if items:
            request["item_id"] = "$-1"
            prefix = line({"type": "RETRIEVE_LIST", "object_id": "$1", "data": {"property": items}}) + "\n"
        by_file.setdefault(relative, []).append(line(request) + after)
        if alone:
            yield prefix + line(request) + after + "\n!a0\n"
    for relative, lines in by_file.items():
        object_id, items = target_of(relative)
        prefix = line({"type": "RETRIEVE_LIST", "object_id": "$1", "data": {"property": items}}) + "\n" if items else ""
        yield prefix + "\n".join(lines) + "\n!a0\n!f1\n"


def table_seeds(out, rows, data=None, after="", alone=True):
    for text in table_inputs(rows, data, after, alone):
        write(out, text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--dict", required=True)
    parser.add_argument("--resources-out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    test_seeds(args.out)
    agent_seeds([args.out, args.resources_out])
    rows = table_types()
    table_seeds(args.out, rows)
    # The uploads: every table's requests naming local files, their exchanges
    # answered.
    table_seeds(args.resources_out, rows, LOCAL_FILES, "\n!p0 10 5\n!h0 200 7b7d", alone=False)
    os.makedirs(os.path.dirname(args.dict), exist_ok=True)
    with open(args.dict, "w") as f:
        f.write("# The request types of the core's handler tables and the keys of its JSON interface"
                " (fuzz/core/request_seeds.py).\n")
        for word in KEYWORDS + sorted({'"%s"' % type_ for _, type_ in rows}):
            f.write('"%s"\n' % word.replace("\\", "\\\\").replace('"', '\\"'))
    print(f"{len({t for _, t in rows})} request types of {len({f for f, _ in rows})} tables")


if __name__ == "__main__":
    main()
