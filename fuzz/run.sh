#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each (default 60 s).
# Usage: fuzz/run.sh [build-dir] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build-fuzz}"
SECONDS_EACH="${2:-60}"
for exe in "$BUILD_DIR"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name="$(basename "$exe")"
  corpus="fuzz/corpus/${name#fuzz_}"
  work="$(mktemp -d)"
  "$exe" -max_total_time="$SECONDS_EACH" "$work" "$corpus"
  rm -rf "$work"
done
