#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest. Exit code = result.
# The hospital edition in build/ (or $VELKOR_BUILD_DIR), with every unit edition's program beside it
# (-DVELKOR_ALL_EDITIONS=ON) for their start and end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")"
unset VELKOR_EDITION
BUILD_DIR="${VELKOR_BUILD_DIR:-build}"
bash scripts/install-deps.sh
if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -qx 'VELKOR_ALL_EDITIONS:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
  cmake "$BUILD_DIR" -DVELKOR_ALL_EDITIONS=ON > /dev/null
fi
bash scripts/build.sh -DVELKOR_ALL_EDITIONS=ON
# Tests labelled "slow" (full-size volumes) run only when asked for: ./test.sh -L slow
if [ "$#" -eq 0 ]; then set -- -LE slow; fi
# Slots: two per core; a waiting test takes one, any other two (cmake/VelkorTesting.cmake).
# A test that failed runs once more, alone; see scripts/ctest-stage.py.
exec /usr/bin/python3 scripts/ctest-stage.py "$BUILD_DIR" --parallel "$((2 * $(nproc) + 1))" --timeout 600 "$@"
