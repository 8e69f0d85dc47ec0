#!/usr/bin/env bash
# Runs every benchmark (and the bedside endurance run) in a short mode and prints its GOAL lines.
# Builds nothing; reports, never judges: the exit code is 0 even when a goal is missed.
BUILD_DIR="$(cd "${1:-build}" && pwd)"  # absolute: the benchmarks run in a temporary folder
BENCH_DIR="$BUILD_DIR/bench"
export VELKOR_BENCH_SHORT=1
tmp_home="$(mktemp -d)"
export HOME="$tmp_home" XDG_CONFIG_HOME="$tmp_home/.config" QT_QPA_PLATFORM=offscreen
found=0
for b in "$BENCH_DIR"/bench_* "$BENCH_DIR"/endurance_bedside; do
  [ -f "$b" ] && [ -x "$b" ] || continue  # skips the *_autogen folders
  found=1
  echo "== $(basename "$b")"
  ( cd "$tmp_home" && timeout 120 "$b" --benchmark_min_time=0.05 2>&1 ) | tee "$tmp_home/out.txt" | grep -E '^GOAL ' || true
done
[ $found -eq 1 ] || echo "no benchmarks built in $BENCH_DIR"
rm -rf "$tmp_home"
exit 0
