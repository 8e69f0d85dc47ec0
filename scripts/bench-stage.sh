#!/usr/bin/env bash
# CI's benchmark stage, on the regular build: every benchmark (bench/run.sh) and both soaks
# (bench/soak_bedside.sh, bench/soak_unit_upload.sh) in their short modes. A benchmark or soak
# that no longer produces its GOAL lines fails the stage, so that none stops working unseen; a
# missed goal is only reported.
# Usage: scripts/bench-stage.sh [build folder]   (default: $VELKOR_BUILD_DIR or build)
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-${VELKOR_BUILD_DIR:-build}}"
export VELKOR_BENCH_SHORT=1 VELKOR_BUILD_DIR="$BUILD_DIR"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
failed=()
measure() {
  local name="$1" status=0
  shift
  echo "== $name"
  # pipefail: the pipeline fails with the command.
  "$@" 2>&1 | tee "$out" || status=$?
  if [ "$status" -ne 0 ] || ! grep -qE '^GOAL ' "$out"; then
    failed+=("$name")
  fi
}
measure benchmarks bash bench/run.sh "$BUILD_DIR"
measure "bedside soak" bash bench/soak_bedside.sh
measure "unit upload soak" bash bench/soak_unit_upload.sh 1
if [ ${#failed[@]} -gt 0 ]; then
  printf 'bench stage: no goal measured by: %s\n' "$(IFS=,; echo "${failed[*]}")"
  exit 1
fi
