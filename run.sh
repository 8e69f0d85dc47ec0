#!/usr/bin/env bash
# Installs what is missing, builds, and starts the hospital bedside edition (--demo: on simulators).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR="${VELKOR_BUILD_DIR:-build}"
# --demo: simulated bed and hospital service, a demo session of its own (scripts/demo.sh).
# Without it the bedside runs as configured, never with simulators.
if [ "${1:-}" = "--demo" ]; then
  shift
  exec bash scripts/demo.sh
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/Velkor" "$@"
fi
exec "$BUILD_DIR/Velkor" "$@"
