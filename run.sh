#!/usr/bin/env bash
# Installs what is missing, builds, and starts the hospital bedside edition (--demo: on simulators).
# --demo <edition> (MIRVO, KEVRO, TELBANE, DALT, Pelto, QUENTOR or its number) builds that unit
# edition into build-<code in lower case> and runs it on simulated units (scripts/unit-demo.sh).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/editions.sh
bash scripts/install-deps.sh
if [ "${1:-}" = "--demo" ] && [ -n "${2:-}" ]; then
  CODE="$(edition_code "$2")" || { echo "run.sh: '$2' names no edition (${VELKOR_EDITION_CODES[*]})" >&2; exit 2; }
  if [ "$CODE" != "BRIXO" ]; then
    # The edition's own folder, with only what the demo runs: the program, the unit simulator and
    # (activity edition) the tool that stores the demo's kit.
    BUILD_DIR="$(edition_build_dir "$CODE")"
    targets="Velkor unit_simulator"
    if [ "$CODE" = "KEVRO" ]; then targets+=" velkor_demo_kit"; fi
    VELKOR_EDITION="$CODE" VELKOR_BUILD_DIR="$BUILD_DIR" VELKOR_BUILD_TARGETS="$targets" bash scripts/build.sh
    exec bash scripts/unit-demo.sh "$CODE" "$BUILD_DIR"
  fi
  set -- --demo
fi
unset VELKOR_EDITION  # the hospital edition, in build/ (or $VELKOR_BUILD_DIR)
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
