#!/usr/bin/env python3
"""Runs one test stage of CI (./test.sh, scripts/sanitize.sh) in a build folder.

Usage: ctest-stage.py BUILD_DIR [ctest arguments...]

1. CTest runs the chosen tests (the arguments: selection, slots, time-out) with their output on
   failure, and what each failed test said is printed after the run.
2. When one to three tests failed, each of them runs once more, one at a time, with its whole
   output (CTest's --rerun-failed). The stage passes only when each passes on that second run;
   a test that fails twice fails the stage. More than three failures are a broken change, not a
   slow machine: nothing runs again and the stage fails at once. VELKOR_TEST_RERUN=0 turns the
   second run off.
3. The stage ends with "Passed only on a second run:" and each such test with the last lines of
   its first failure, appended to flaky-tests.log in the build folder as well, so that the tests
   that fail under load stay visible and get mended.

The stage's counts, a test counted once by its last run, go to ctest-stage-counts in the build
folder ("passed N" and "failed N" lines) for .ci/run's final line. Exit code: the stage's result.
"""
import datetime
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ctest_log  # noqa: E402

MAX_RERUN = 3
COUNTS_FILE = "ctest-stage-counts"
FLAKY_LOG = "flaky-tests.log"
FIRST_FAILURE_LINES = 12


def failed_names(build):
    """The tests CTest recorded as failed in its last run (LastTestsFailed.log: "number:name")."""
    path = os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.strip().split(":", 1)[1] for line in f if ":" in line]
    except OSError:
        return []


def write_counts(build, passed, failed):
    with open(os.path.join(build, COUNTS_FILE), "w", encoding="utf-8") as f:
        f.write(f"passed {passed}\nfailed {failed}\n")


def run_ctest(build, args):
    sys.stdout.flush()
    return subprocess.call(["ctest"] + args, cwd=build)


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    build, args = sys.argv[1], sys.argv[2:]
    for stale in (COUNTS_FILE, os.path.join("Testing", "Temporary", "LastTestsFailed.log")):
        try:
            os.remove(os.path.join(build, stale))
        except OSError:
            pass

    status = run_ctest(build, ["--output-on-failure"] + args)
    first = ctest_log.results(ctest_log.last_test_log(build))
    failed = failed_names(build)
    # A test CTest could not start (no executable) has no block in the log; it counts as failed.
    passed_count = sum(1 for passed, _ in first.values() if passed)
    write_counts(build, passed_count, len(failed))
    if status == 0:
        return 0
    ctest_log.print_failures([(name, first.get(name, (False, []))[1]) for name in failed])
    if not failed:
        # CTest itself failed (no test matched, a broken configuration): nothing to run again.
        return status
    if os.environ.get("VELKOR_TEST_RERUN", "1") == "0":
        print("\nVELKOR_TEST_RERUN=0: the failed tests do not run again.")
        return status
    if len(failed) > MAX_RERUN:
        print(f"\n{len(failed)} tests failed, more than {MAX_RERUN}: nothing runs again (a broken change, "
              "not a slow machine).")
        return status

    print(f"\nRunning the {len(failed)} failed test(s) once more, one at a time, with their whole output:")
    # --rerun-failed takes the tests from LastTestsFailed.log and ignores the selection arguments;
    # the later --parallel wins over the stage's own.
    second_status = run_ctest(build, args + ["--rerun-failed", "--verbose", "--parallel", "1"])
    second = ctest_log.results(ctest_log.last_test_log(build))
    failed_again = [name for name in failed if not second.get(name, (False, []))[0]]
    passed_second = [name for name in failed if name not in failed_again]
    write_counts(build, passed_count + len(passed_second), len(failed_again))

    if failed_again:
        ctest_log.print_failures([(name, second.get(name, (False, []))[1]) for name in failed_again])
        print(f"\nFailed again on the second run: {' '.join(failed_again)}")
    if passed_second:
        lines = ["Passed only on a second run:"]
        for name in passed_second:
            lines.append(name)
            lines += ["    " + l[:300] for l in first.get(name, (False, []))[1][-FIRST_FAILURE_LINES:]]
        text = "\n".join(lines)
        stamp = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M:%S %z")
        with open(os.path.join(build, FLAKY_LOG), "a", encoding="utf-8") as log:
            log.write(f"# {stamp}\n{text}\n")
        print("\n" + text)
    if failed_again:
        return second_status or 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
