#!/usr/bin/env python3
"""Writes one compile unit made of several test files.

Usage: TestBatch.py <unit.cpp> <test.cpp>...

Each test file is included inside a namespace of its own, so the helpers that
test files name alike in their anonymous namespaces stay apart. Its own
includes come first, at file scope: the headers are guarded, so the test's
second include of each inside the namespace is empty. The unit is rewritten
only when its text changes.
"""
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s*([<"])([^>"]+)[>"]')


def unit_text(unit, tests):
    folder = os.path.dirname(unit)
    lines = ['// Generated from the test files below; edit those instead.']
    for test in tests:
        test_folder = os.path.dirname(test)
        with open(test, encoding='utf-8') as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                local = os.path.join(test_folder, m.group(2))
                if m.group(1) == '"' and os.path.exists(local):
                    lines.append(f'#include "{os.path.relpath(local, folder)}"')
                else:
                    lines.append(line.strip())
        name = re.sub(r'\W', '_', os.path.splitext(os.path.basename(test))[0])
        lines.append(f'namespace qv_unit_{name} {{')
        lines.append(f'#include "{os.path.relpath(test, folder)}"')
        lines.append(f'}}  // namespace qv_unit_{name}')
    return '\n'.join(lines) + '\n'


def main():
    unit, tests = sys.argv[1], sys.argv[2:]
    text = unit_text(unit, tests)
    try:
        with open(unit, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(unit), exist_ok=True)
    with open(unit, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    main()
