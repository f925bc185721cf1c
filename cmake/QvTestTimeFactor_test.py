#!/usr/bin/env python3
"""The run's time factor grows each test's limit and changes nothing else of it.

Lists the tests of the build folder as CTest reads them, without the factor and
with 2.5, and compares them property by property; the listing leaves the run's
own log of test output as it was.

Usage: QvTestTimeFactor_test.py <ctest> <build folder>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

FACTOR_MILLI = 2500


def copy_test_lists(build, copy):
    """The build folder's CTestTestfile.cmake files, in their folders, in copy.

    CTest writes Testing/Temporary/LastTest.log of the folder it lists even for
    --show-only: listed in the build folder, it would replace the whole run's
    log with this test's listing."""
    for folder, subfolders, files in os.walk(build):
        subfolders[:] = [d for d in subfolders if d not in ("CMakeFiles", "Testing", "test-home")]
        if "CTestTestfile.cmake" in files:
            target = os.path.join(copy, os.path.relpath(folder, build))
            os.makedirs(target, exist_ok=True)
            shutil.copy(os.path.join(folder, "CTestTestfile.cmake"), target)


def listed(ctest, build, factor):
    env = {k: v for k, v in os.environ.items() if k != "QV_TEST_TIME_FACTOR"}
    if factor:
        env["QV_TEST_TIME_FACTOR"] = factor
    out = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, env=env, capture_output=True, text=True,
                         check=True, timeout=120).stdout
    return {t["name"]: {p["name"]: p["value"] for p in t.get("properties", [])} for t in json.loads(out)["tests"]}


def main():
    ctest, build = sys.argv[1:3]
    log = os.path.join(build, "Testing", "Temporary", "LastTest.log")
    log_before = open(log, "rb").read() if os.path.exists(log) else None
    with tempfile.TemporaryDirectory() as copy:
        copy_test_lists(build, copy)
        plain = listed(ctest, copy, None)
        scaled = listed(ctest, copy, "2.5")
    failures = []
    # The running CTest may append to it meanwhile, but never starts it again.
    log_after = open(log, "rb").read() if os.path.exists(log) else None
    if log_before is not None and (log_after is None or not log_after.startswith(log_before)):
        failures.append("listing the tests rewrote the run's " + log)
    if plain.keys() != scaled.keys():
        failures.append("the factor changed which tests there are")
    # The comparison means something only if a test has a list-valued property.
    if not any(len(p.get("ENVIRONMENT", [])) > 1 for p in plain.values()):
        failures.append("no test has more than one environment variable")
    for name in sorted(plain.keys() & scaled.keys()):
        before, after = dict(plain[name]), dict(scaled[name])
        timeout = before.pop("TIMEOUT", None)
        grown = after.pop("TIMEOUT", None)
        if timeout is not None and grown != (int(timeout) * FACTOR_MILLI + 999) // 1000:
            failures.append(f"{name}: limit {timeout} s became {grown} s")
        if before != after:
            failures.append(f"{name}: properties changed: {before} -> {after}")
    for failure in failures[:20]:
        print(failure)
    print(f"{len(plain)} tests compared, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
