#!/usr/bin/env bash
# Installs what is missing, builds, and starts the hospital bedside edition.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR="${VELKOR_BUILD_DIR:-build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/Velkor" "$@"
fi
exec "$BUILD_DIR/Velkor" "$@"
