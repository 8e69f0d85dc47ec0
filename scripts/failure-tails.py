#!/usr/bin/env python3
"""Prints, after a CTest run, what each failed test said about its failure.

CI logs are often shortened in the middle, where a failing test's long output stands; this
summary comes last, so it survives. It reads CTest's own record of the run
(Testing/Temporary/LastTest.log in the build folder given as the argument) and keeps, per failed
test: Qt Test's failure lines (from "FAIL!" to the location line), sanitizer and crash reports
(their first lines), the totals line, and the last lines of the output.
Usage: failure-tails.py BUILD_DIR
"""
import os
import re
import sys

MAX_LINES_PER_TEST = 40
REPORT_START = re.compile(r"^(==\d+==ERROR|ERROR: (Address|Leak|Undefined)Sanitizer|SUMMARY: |.*runtime error: |"
                          r"Direct leak|Indirect leak|QFATAL|Received signal|.*\*\*\*Exception)")
FRAME = re.compile(r"^\s+#[0-5] ")


def blocks(log):
    """(name, output lines, passed) for each test in the log."""
    name, lines, in_output = None, [], False
    for raw in log:
        line = raw.rstrip("\n")
        m = re.match(r"^\d+/\d+ Testing: (\S+)$", line)
        if m:
            name, lines, in_output = m.group(1), [], False
            continue
        if name is None:
            continue
        if not in_output:
            in_output = line == "Output:"
            continue
        if line.startswith("Test time = "):
            continue
        if line.startswith("Test Failed") or line.startswith("Test Passed"):
            yield name, lines, line.startswith("Test Passed")
            name = None
            continue
        lines.append(line)


def summary(lines):
    picked, in_failure, frames = [], False, 0
    # The test's own repetition of its failure lines after its report says nothing new.
    repeat = next((i for i, l in enumerate(lines) if l.startswith("Failures of this run:")), len(lines))
    lines = lines[:repeat]
    for line in lines:
        if line.startswith("FAIL!") or line.startswith("XPASS"):
            in_failure = True
        if in_failure:
            picked.append(line)
            if line.strip().startswith("Loc: ["):
                in_failure = False
            continue
        if REPORT_START.match(line):
            picked.append(line)
            frames = 6
            continue
        if frames and FRAME.match(line):
            picked.append(line)
            frames -= 1
            continue
        if line.startswith("Totals: "):
            picked.append(line)
    tail = [l for l in lines[-6:] if l.strip() and l != "-" * 58 and l != "<end of output>" and l not in picked]
    out = picked[:MAX_LINES_PER_TEST - len(tail)] + (["  ..."] if len(picked) > MAX_LINES_PER_TEST - len(tail) else []) + tail
    return out


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "."
    path = os.path.join(build, "Testing", "Temporary", "LastTest.log")
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            failed = [(name, summary(lines)) for name, lines, passed in blocks(log) if not passed]
    except OSError as e:
        print(f"failure-tails: cannot read {path}: {e}")
        return
    if not failed:
        return
    print(f"\nWhat the {len(failed)} failed test(s) said about the failure:")
    for name, lines in failed:
        print(f"--- {name}")
        for line in lines:
            print("  " + line[:300])


if __name__ == "__main__":
    main()
