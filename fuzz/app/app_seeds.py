#!/usr/bin/python3
"""Seeds of the application's harnesses from its own tests' inputs: the URLs of
the URL and sign-on tests (also as single-instance messages), the messages of
the bridge's tests, the pushes of the agent's tests with their paths, and
property lists as Python's plistlib writes them, with the tests' own texts.

  app_seeds.py --corpus fuzz/corpus
"""
import argparse
import datetime
import hashlib
import json
import os
import plistlib
import re

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# C++ string literals, plain and raw.
PLAIN = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
RAW = re.compile(r'R"\((.*?)\)"', re.S)


def read(path):
    with open(os.path.join(SOURCE, path)) as f:
        return f.read()


def unescape(text):
    return re.sub(r'\\(.)', lambda m: {'n': '\n', 't': '\t', 'r': '\r'}.get(m.group(1), m.group(1)), text)


def write(folder, data):
    if isinstance(data, str):
        data = data.encode()
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def urls():
    found = [unescape(t) for t in PLAIN.findall(read("app/shell/QVAppDelegate_test.cpp"))
             if re.match(r'(?i)(quorvel|https?|mailto)', t)]
    for query in PLAIN.findall(read("app/login/QVSSOLoginAnswer_test.cpp")):
        query = unescape(query)
        if re.match(r'^[\w%+]*=', query) or query.startswith('&'):
            found.append("quorvelsso://sso?" + query)
            found.append("https://server.example/sso/done?" + query + "#f")
    return found


def bridge_messages():
    return [t for t in RAW.findall(read("app/web/QVJSBridge_test.cpp")) if t.startswith('{')]


def agent_lines():
    test = read("app/agent/QVAgentManager_test.cpp")
    pushes = [(e, i, unescape(p), unescape(m)) for e, i, p, m in
              re.findall(r'Push\(start, "(\w+)", "(\w+)", "((?:[^"\\]|\\.)*)"(?:, R"\((.*?)\)")?\)', test)]
    pushes += [(e, "R1", unescape(p), "") for e, p in re.findall(r'\{"(AGENTSERVE_\w+)", "((?:[^"\\]|\\.)*)"\}', test)]
    lines = []
    for event, item, path, more in pushes:
        push = '{"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"%s","AGENTSERVE_ITEM_ID":"%s"%s}]}}' % (
            event, item, more)
        lines.append(path + "\t" + push)
    lines.append("\t" + '{"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"AGENTSERVE_USER_STATE_CHANGE"}]}}')
    return lines


def property_lists():
    texts = [t for t in PLAIN.findall(read("app/transfer/QVPlistFileManager_test.cpp")) if t.startswith('<plist')]
    texts.append("<plist><array/></plist>")
    when = datetime.datetime(2024, 5, 6, 7, 8, 9)
    values = [
        {"name": "Ada", "port": 8080, "secure": True, "off": False, "since": when},
        {"nested": {"a": [1, "b"]}, "ratio": 0.5, "blob": b"\x00\x01", "text": "a<b>&c"},
        {"serverList": [{"domain": "server.example", "port": 443}], "current": "server.example"},
        ["a.pdf", "b & c.txt", "J\u00fcrgen <1>.doc", ""],
        [],
    ]
    for value in values:
        texts.append(plistlib.dumps(value, fmt=plistlib.FMT_XML).decode())
    return texts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()
    found_urls = urls()
    for url in found_urls:
        write(os.path.join(args.corpus, "app_urls"), url)
    for message in found_urls + [""]:
        write(os.path.join(args.corpus, "single_instance"), message)
    for message in bridge_messages():
        write(os.path.join(args.corpus, "page_bridge"), message)
    lines = agent_lines()
    for line in lines:
        write(os.path.join(args.corpus, "agent_pushes"), line)
    write(os.path.join(args.corpus, "agent_pushes"), "\n".join(lines))
    for text in property_lists():
        write(os.path.join(args.corpus, "property_list"), text)


if __name__ == "__main__":
    main()
