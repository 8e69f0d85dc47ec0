#!/usr/bin/env bash
# The sanitizer stage of CI: an AddressSanitizer + UndefinedBehaviorSanitizer build of only the
# tests it runs (data layer, tracks, storage, bed sensor, hospital, fuzz corpora, message engine, Wi-Fi bridges, uploads, processing, cloud staging, and end to end:
# the built program itself, started by those tests, with the same sanitizer options), then those
# tests. Any sanitizer report, including a leak outside what tests/lsan-qt.supp lists as Qt's
# own, fails the stage.
# Usage: scripts/sanitize.sh [ctest label regex]   (build folder: $VELKOR_ASAN_BUILD_DIR or build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${VELKOR_ASAN_BUILD_DIR:-build-asan}"
# Whole label names ("bed" is the bed sensor's label, not a prefix of others).
LABELS="^(${1:-datalayer|storage|tracks|bed|hospital|fuzz|e2e|engine|wifi|upload|processing|cloud})\$"
# The bedside outage run (over five minutes of real waits, with nothing instrumented that the
# hospital tests do not already run here) stays in the regular stage only.
EXCLUDE='^e2e_tst_bedsideoutage$'

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  # -O1: the optimisation AddressSanitizer is usually run with; it compiles faster than -O2.
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DVELKOR_SANITIZE=address,undefined -DVELKOR_BUILD_BENCH=OFF
else
  cmake "$BUILD_DIR" > /dev/null  # picks up test files added since the last configure
fi

# The chosen tests from CTest's own list; every test is named after its executable's target.
mapfile -t targets < <(cd "$BUILD_DIR" && ctest -N -L "$LABELS" -E "$EXCLUDE" --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
for name in sorted({test["name"] for test in json.load(sys.stdin)["tests"]}):
    print(name)
')
if [ ${#targets[@]} -eq 0 ]; then
  echo "sanitize: no test carries the labels $LABELS" >&2
  exit 1
fi
# End-to-end tests start the built programs (the configured edition and the unit edition):
# they are built with them.
for target in "${targets[@]}"; do
  if [[ "$target" == e2e_* ]]; then
    targets+=(Velkor Velkor-MIRVO Velkor-TELBANE)
    break
  fi
done
echo "sanitize: building ${#targets[@]} executables with address,undefined"
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target "${targets[@]}"

cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 -L "$LABELS" -E "$EXCLUDE"
