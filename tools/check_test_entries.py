#!/usr/bin/env python3
"""check_test_entries.py BUILD_DIR

Every CTest entry whose command names tools/wine_run.sh (the test binaries, which CTest runs through
it as their emulator, and the scripts that are given it) has its own name in VN_TEST_ENTRY:
wine_run.sh writes down the entries it runs again under that name (tools/test.sh lists them after
CTest), and without it the list would name only the program, which several entries share. The
scripts that test wine_run.sh itself run it on programs of their own and are not checked. Reads the
entries as CTest itself sees them.
"""
import json
import subprocess
import sys


def main():
    build = sys.argv[1]
    shown = subprocess.run(["ctest", "--show-only=json-v1", "--test-dir", build],
                           capture_output=True, text=True, check=True)
    tests = json.loads(shown.stdout)["tests"]
    checked = 0
    wrong = []
    for test in tests:
        if not any(part.endswith("/wine_run.sh") for part in test.get("command", [])):
            continue
        checked += 1
        environment = []
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                environment = prop["value"]
        names = [item for item in environment if item.startswith("VN_TEST_ENTRY=")]
        if names != ["VN_TEST_ENTRY=" + test["name"]]:
            wrong.append("%s: %s" % (test["name"], names or "no VN_TEST_ENTRY"))
    if not checked:
        print("no entry of %s runs tools/wine_run.sh: nothing was checked" % build)
        return 1
    for line in wrong:
        print("entry without its own name in VN_TEST_ENTRY: " + line)
    if wrong:
        return 1
    print("%d entries that run Windows programs carry their own names" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
