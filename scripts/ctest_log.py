#!/usr/bin/env python3
"""Reading CTest's own record of a run (Testing/Temporary/LastTest.log in a build folder).

Used by the CI stages (scripts/ctest-stage.py), the starved sweep (scripts/stress-tests.sh) and
scripts/failure-tails.py. A failed test's summary keeps what it said about its failure: Qt Test's
failure lines (from "FAIL!" to the location line), sanitizer and crash reports (their first
lines), the totals line, and the last lines of the output. CI logs are often shortened in the
middle, where a failing test's long output stands; these summaries are printed last, so they
survive.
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
    name, lines, in_output, ended = None, [], False, False
    for raw in log:
        line = raw.rstrip("\n")
        m = re.match(r"^\d+/\d+ Testing: (\S+)$", line)
        if m:
            name, lines, in_output, ended = m.group(1), [], False, False
            continue
        if name is None:
            continue
        # A test judged by its output (PASS_REGULAR_EXPRESSION and the like) ends with "Test Pass
        # Reason:" or "Test Fail Reason:" instead of "Test Passed." or "Test Failed.".
        if line.startswith(("Test Failed", "Test Passed", "Test Fail Reason", "Test Pass Reason")):
            yield name, lines, line.startswith(("Test Passed", "Test Pass Reason"))
            name = None
            continue
        if not in_output:
            in_output = line == "Output:"
            continue
        # CTest's own frame around the output: a rule before it, its end mark and time after it.
        if line == "<end of output>":
            ended = True
        if ended or (not lines and line == "-" * 58):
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


def last_test_log(build):
    return os.path.join(build, "Testing", "Temporary", "LastTest.log")


def results(path):
    """{test name: (passed, summary lines)} of one CTest run's log; a missing log reads as no test."""
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            return {name: (passed, [] if passed else summary(lines)) for name, lines, passed in blocks(log)}
    except OSError:
        return {}


def print_failures(failed, out=sys.stdout):
    """Prints [(name, summary lines)] as the failure tails that end a failed run."""
    if not failed:
        return
    print(f"\nWhat the {len(failed)} failed test(s) said about the failure:", file=out)
    for name, lines in failed:
        print(f"--- {name}", file=out)
        for line in lines:
            print("  " + line[:300], file=out)
