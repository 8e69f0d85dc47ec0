#!/usr/bin/env bash
# The starved sweep: finds the tests that fail under load. Runs the tests of an existing build
# RUNS times (default 3), each run as CI runs them on two cores but with no second run of a
# failed test, pinned to two cores that a CPU load generator (stress-ng) keeps half busy, then
# prints per test how often it failed, with the last lines of each failure.
#
# Usage: scripts/stress-tests.sh [runs] [build folder]   (default folder: build)
# The folder's own configuration picks the tests: a sanitizer build (VELKOR_SANITIZE set) runs
# the sanitizer stage's selection (scripts/sanitize-selection.sh), any other the regular suite.
# Builds nothing. VELKOR_STRESS_CPUS names the two cores (default 0,1), so that sweeps of two
# builds can run side by side on a larger machine (the cloud tests' shares take loopback
# addresses of their own). Each run's CTest log is kept in
# <build>/stress/run-<n>.log, with what the end-to-end tests left in <build>/screenshots (the
# programs' logs) in run-<n>-screenshots. Exit code 0 when no test failed, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-3}"
BUILD_DIR="$(cd "${2:-build}" && pwd)"
CPUS="${VELKOR_STRESS_CPUS:-0,1}"
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || { echo "stress-tests: runs must be a positive number, not '$RUNS'" >&2; exit 2; }
[[ "$CPUS" =~ ^[0-9]+,[0-9]+$ ]] || { echo "stress-tests: VELKOR_STRESS_CPUS names two cores, as 0,1" >&2; exit 2; }
[ -f "$BUILD_DIR/CTestTestfile.cmake" ] || { echo "stress-tests: $BUILD_DIR holds no configured build" >&2; exit 2; }

if ! command -v stress-ng > /dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # Waits for another apt run (an install in progress) instead of failing at its lock.
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q > /dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends stress-ng > /dev/null
fi

if grep -q '^VELKOR_SANITIZE:STRING=..*' "$BUILD_DIR/CMakeCache.txt"; then
  # An empty argument: the stage's own labels (not this script's first argument).
  source scripts/sanitize-selection.sh ""
  select=(-L "$LABELS" -E "$EXCLUDE")
  slots=4 timeout=900
else
  select=(-LE slow)
  slots=5 timeout=600
fi

# Half of each of the two cores busy for the whole sweep.
taskset -c "$CPUS" stress-ng --cpu 2 --cpu-load 50 --quiet &
load=$!
trap 'kill $load 2> /dev/null || true; wait $load 2> /dev/null || true' EXIT

mkdir -p "$BUILD_DIR/stress"
logs=()
for run in $(seq 1 "$RUNS"); do
  start=$SECONDS
  status=0
  (cd "$BUILD_DIR" && taskset -c "$CPUS" ctest --parallel "$slots" --timeout "$timeout" "${select[@]}" > "stress/run-$run.out" 2>&1) || status=$?
  if grep -q "No tests were found" "$BUILD_DIR/stress/run-$run.out"; then
    echo "stress-tests: no test of $BUILD_DIR matched ${select[*]}" >&2
    exit 2
  fi
  cp "$BUILD_DIR/Testing/Temporary/LastTest.log" "$BUILD_DIR/stress/run-$run.log"
  # The end-to-end tests leave the program's logs and screenshots there; the next run replaces them.
  if [ -d "$BUILD_DIR/screenshots" ]; then
    rm -rf "$BUILD_DIR/stress/run-$run-screenshots"
    cp -r "$BUILD_DIR/screenshots" "$BUILD_DIR/stress/run-$run-screenshots"
  fi
  logs+=("$BUILD_DIR/stress/run-$run.log")
  printf 'stress-tests: run %d of %d: %s (%dm%02ds)\n' "$run" "$RUNS" "$(grep -E 'tests passed' "$BUILD_DIR/stress/run-$run.out" || echo "ctest exit $status")" \
    $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60))
done

/usr/bin/python3 - "${logs[@]}" <<'EOF'
import sys
sys.path.insert(0, "scripts")
import ctest_log

runs = [ctest_log.results(path) for path in sys.argv[1:]]
failures = {}
for number, run in enumerate(runs, 1):
    for name, (passed, lines) in run.items():
        if not passed:
            failures.setdefault(name, []).append((number, lines))
print(f"\nTests that failed under load, in {len(runs)} run(s):")
if not failures:
    print("none")
for name in sorted(failures, key=lambda n: (-len(failures[n]), n)):
    print(f"{name}: failed in {len(failures[name])} of {len(runs)} runs")
    for number, lines in failures[name]:
        print(f"  run {number}:")
        for line in lines[-12:]:
            print("    " + line[:300])
sys.exit(1 if failures else 0)
EOF
