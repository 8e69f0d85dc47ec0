#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each of them for a while.
# Usage: fuzz/run.sh [seconds per target, default 60] [target names...]
# The build goes to build-fuzz (or $VELKOR_FUZZ_BUILD_DIR), configured when missing with the
# core library instrumented for coverage and AddressSanitizer + UndefinedBehaviorSanitizer.
# Each target runs over a copy of its corpus (fuzz/corpus/<name without "fuzz_">); new inputs it
# finds are not kept. $VELKOR_FUZZ_JOBS targets run at once (default 1), the build uses
# $VELKOR_BUILD_JOBS jobs (default: the number of processors).
# Prints per target the executions and the edges (cov) reached; exits non-zero when a target
# found a crash, a hang, a leak or a sanitizer report (the input is kept in
# <build>/fuzz-artifacts and named in the output).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
SECONDS_EACH="${1:-60}"
shift || true
BUILD_DIR="${VELKOR_FUZZ_BUILD_DIR:-build-fuzz}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
JOBS="${VELKOR_FUZZ_JOBS:-1}"

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELKOR_BUILD_FUZZ=ON -DVELKOR_SANITIZE=address,undefined \
    -DVELKOR_BUILD_TESTS=OFF -DVELKOR_BUILD_BENCH=OFF
fi
cmake --build "$BUILD_DIR" --parallel "${VELKOR_BUILD_JOBS:-$(nproc)}" --target velkor_fuzz

if [ $# -gt 0 ]; then
  targets=()
  for name in "$@"; do targets+=("fuzz_${name#fuzz_}"); done
else
  targets=()
  for exe in "$BUILD_DIR"/fuzz/fuzz_*; do
    [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$(basename "$exe")")
  done
fi

ARTIFACTS="$BUILD_DIR/fuzz-artifacts"
LOGS="$BUILD_DIR/fuzz-logs"
mkdir -p "$ARTIFACTS" "$LOGS"
# Undefined behaviour stops the run like a crash.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen

# Runs one target; its summary goes to <logs>/<name>.summary.
run_target() {
  local name="$1" corpus work rc
  corpus="$ROOT/fuzz/corpus/${name#fuzz_}"
  work="$(mktemp -d)"
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
  rc=0
  # Absolute paths: the targets run in a temporary working folder of their own.
  "$BUILD_DIR/fuzz/$name" -max_total_time="$SECONDS_EACH" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$ARTIFACTS/$name-" "$work" > "$LOGS/$name.log" 2>&1 || rc=$?
  rm -rf "$work"
  local inited execs edges verdict
  inited="$(grep -m1 -o 'INITED cov: [0-9]*' "$LOGS/$name.log" | grep -o '[0-9]*$' || true)"
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$LOGS/$name.log" | grep -o '[0-9]*$' || true)"
  edges="$(grep -o 'cov: [0-9]*' "$LOGS/$name.log" | tail -1 | grep -o '[0-9]*$' || true)"
  if [ "$rc" -eq 0 ]; then
    verdict="no finding"
  else
    verdict="FINDING (exit $rc): $(grep -m1 -o "Test unit written to .*" "$LOGS/$name.log" || echo "see $LOGS/$name.log")"
  fi
  printf '%-28s %12s executions  %6s edges (start %s)  %s\n' "$name" "${execs:-?}" "${edges:-?}" "${inited:-?}" \
    "$verdict" > "$LOGS/$name.summary"
  cat "$LOGS/$name.summary"
  return "$rc"
}

echo "Fuzzing ${#targets[@]} targets for ${SECONDS_EACH} s each, ${JOBS} at once; logs in $LOGS"
failed=0
running=0
for name in "${targets[@]}"; do
  if [ ! -x "$BUILD_DIR/fuzz/$name" ]; then
    echo "$name: no such fuzz target" >&2
    failed=1
    continue
  fi
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

echo "Summary:"
for name in "${targets[@]}"; do
  [ -f "$LOGS/$name.summary" ] && cat "$LOGS/$name.summary"
done
exit "$failed"
