#!/usr/bin/env bash
# Runs every benchmark (and the bedside endurance run) in a short mode and prints its GOAL lines.
# Builds nothing. Reports, never judges a goal: a missed goal leaves the exit code 0. A benchmark
# that fails, runs past its two minutes or prints no GOAL line measured nothing: it is named with
# the last lines it printed, and the exit code is 1.
BUILD_DIR="$(cd "${1:-build}" && pwd)"  # absolute: the benchmarks run in a temporary folder
BENCH_DIR="$BUILD_DIR/bench"
export VELKOR_BENCH_SHORT=1
tmp_home="$(mktemp -d)"
export HOME="$tmp_home" XDG_CONFIG_HOME="$tmp_home/.config" QT_QPA_PLATFORM=offscreen
found=0
broken=()
for b in "$BENCH_DIR"/bench_* "$BENCH_DIR"/endurance_bedside; do
  [ -f "$b" ] && [ -x "$b" ] || continue  # skips the *_autogen folders
  found=1
  name="$(basename "$b")"
  echo "== $name"
  status=0
  ( cd "$tmp_home" && timeout 120 "$b" --benchmark_min_time=0.05 2>&1 ) > "$tmp_home/out.txt" || status=$?
  grep -E '^GOAL ' "$tmp_home/out.txt" || true
  if [ "$status" -ne 0 ] || ! grep -qE '^GOAL ' "$tmp_home/out.txt"; then
    echo "$name: no goal measured (exit code $status); its last lines:"
    tail -n 5 "$tmp_home/out.txt" | sed 's/^/  /'
    broken+=("$name")
  fi
done
[ $found -eq 1 ] || { echo "no benchmarks built in $BENCH_DIR"; broken+=("(none built)"); }
rm -rf "$tmp_home"
if [ ${#broken[@]} -gt 0 ]; then
  echo "benchmarks that measured nothing: ${broken[*]}"
  exit 1
fi
exit 0
