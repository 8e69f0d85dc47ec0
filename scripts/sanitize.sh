#!/usr/bin/env bash
# The sanitizer stage of CI: an AddressSanitizer + UndefinedBehaviorSanitizer build of only the
# tests it runs (data layer, tracks, storage, bed sensor, hospital, fuzz corpora, message engine, Wi-Fi bridges, uploads, processing, cloud staging and sync, set-ups, unit links (USB and Bluetooth), updates, live streams, and end to end:
# the built program itself, started by those tests, with the same sanitizer options), then those
# tests. The test code itself is built with the address sanitizer only (tests/CMakeLists.txt).
# Any sanitizer report, including a leak outside what tests/lsan-qt.supp lists as Qt's
# own, fails the stage.
# Usage: scripts/sanitize.sh [ctest label regex]   (build folder: $VELKOR_ASAN_BUILD_DIR or build-asan;
# VELKOR_SANITIZE_BUILD_ONLY=1 builds without running the tests)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${VELKOR_ASAN_BUILD_DIR:-build-asan}"
# Line tables for the reports' file and line, whatever debug level the regular build used
# (read at the first configure only).
export VELKOR_DEBUG_LEVEL=1
source scripts/sanitize-selection.sh "${1:-}"

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  # -O1: the optimisation AddressSanitizer is usually run with; it compiles faster than -O2.
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DVELKOR_SANITIZE=address,undefined -DVELKOR_TEST_SANITIZE=address -DVELKOR_BUILD_BENCH=OFF \
    -DVELKOR_ALL_EDITIONS=ON
else
  # Picks up test files added since the last configure; the end-to-end tests need the editions' programs.
  cmake "$BUILD_DIR" -DVELKOR_ALL_EDITIONS=ON > /dev/null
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
# A test run by a script (the demo's restart check, say) has no target of its own to build.
mapfile -t known < <(cd "$BUILD_DIR" && ninja -t targets all | sed -n 's/^\([^:/]*\): phony$/\1/p')
declare -A buildable=()
for target in "${known[@]}"; do buildable[$target]=1; done
built=()
for target in "${targets[@]}"; do
  [ -n "${buildable[$target]:-}" ] && built+=("$target")
done
targets=("${built[@]}")
for target in "${targets[@]}"; do
  if [[ "$target" == e2e_* ]]; then
    targets+=(Velkor Velkor-MIRVO Velkor-TELBANE)
    break
  fi
done
echo "sanitize: building ${#targets[@]} executables with address,undefined"
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target "${targets[@]}"
# VELKOR_SANITIZE_BUILD_ONLY=1 stops here (a build for scripts/stress-tests.sh).
if [ "${VELKOR_SANITIZE_BUILD_ONLY:-0}" = "1" ]; then exit 0; fi

# Slots: two per core; a waiting test takes one, any other two (cmake/VelkorTesting.cmake).
# Instrumented, the waiting tests keep more of a core busy than in the regular build, so this
# stage has no extra slot: two busy tests never run beside a third test on two cores.
# A test that failed runs once more, alone; see scripts/ctest-stage.py.
exec /usr/bin/python3 scripts/ctest-stage.py "$BUILD_DIR" --parallel "$((2 * $(nproc)))" --timeout 900 -L "$LABELS" -E "$EXCLUDE"
