#!/usr/bin/env python3
"""Prints, after a CTest run, what each failed test said about its failure (see ctest_log.py).
Usage: failure-tails.py BUILD_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ctest_log  # noqa: E402


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "."
    path = ctest_log.last_test_log(build)
    if not os.path.exists(path):
        print(f"failure-tails: cannot read {path}")
        return
    ctest_log.print_failures([(name, lines) for name, (passed, lines) in ctest_log.results(path).items() if not passed])


if __name__ == "__main__":
    main()
