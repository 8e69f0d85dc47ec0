#!/usr/bin/env bash
# Configures and builds Velkor in ./build (or $VELKOR_BUILD_DIR) with CMake and Ninja.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${VELKOR_BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${VELKOR_BUILD_TYPE:-RelWithDebInfo}" "$@"
fi
# Ninja's automoc step does not notice a header that a re-glob adds to a target: when the set
# of headers changed since the last build, make every automoc step scan again.
headers="$({ find Sources platforms tests main.cpp -name '*.h' 2>/dev/null || true; } | sort | md5sum | cut -d' ' -f1)"
if [ "$(cat "$BUILD_DIR/.velkor-headers" 2>/dev/null)" != "$headers" ]; then
  find "$BUILD_DIR" -path '*_autogen/timestamp' -delete 2>/dev/null || true
fi
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
echo "$headers" > "$BUILD_DIR/.velkor-headers"
