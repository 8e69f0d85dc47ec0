#!/usr/bin/env bash
# Configures and builds Velkor with CMake and Ninja. The edition comes from VELKOR_EDITION (its code
# or number, as -DVELKOR_EDITION takes it): a unit edition builds into build-<code in lower case>,
# for example VELKOR_EDITION=KEVRO into build-kevro; without it the hospital edition builds into
# build. VELKOR_BUILD_DIR names another folder. Further arguments go to the first configure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/editions.sh
if [ -n "${VELKOR_EDITION:-}" ]; then
  CODE="$(edition_code "$VELKOR_EDITION")" || { echo "build: VELKOR_EDITION '$VELKOR_EDITION' names no edition" >&2; exit 2; }
  BUILD_DIR="${VELKOR_BUILD_DIR:-$(edition_build_dir "$CODE")}"
  set -- "-DVELKOR_EDITION=$CODE" "$@"
else
  BUILD_DIR="${VELKOR_BUILD_DIR:-build}"
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${VELKOR_BUILD_TYPE:-RelWithDebInfo}" "$@"
elif [ -n "${CODE:-}" ] && ! grep -qx "VELKOR_EDITION:STRING=$CODE" "$BUILD_DIR/CMakeCache.txt"; then
  # A folder configured before keeps its options; only the edition follows VELKOR_EDITION.
  cmake "$BUILD_DIR" "-DVELKOR_EDITION=$CODE" > /dev/null
fi
# Ninja's automoc step does not notice a header that a re-glob adds to a target: when the set
# of headers changed since the last build, make every automoc step scan again.
headers="$({ find Sources platforms tests main.cpp -name '*.h' 2>/dev/null || true; } | sort | md5sum | cut -d' ' -f1)"
if [ "$(cat "$BUILD_DIR/.velkor-headers" 2>/dev/null)" != "$headers" ]; then
  find "$BUILD_DIR" -path '*_autogen/timestamp' -delete 2>/dev/null || true
fi
cmake --build "$BUILD_DIR" --parallel "$(nproc)" ${VELKOR_BUILD_TARGETS:+--target $VELKOR_BUILD_TARGETS}
echo "$headers" > "$BUILD_DIR/.velkor-headers"
