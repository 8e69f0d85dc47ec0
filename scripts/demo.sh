#!/usr/bin/env bash
# ./run.sh --demo: the bedside monitor on a machine without a bed. Starts the bed-board simulator
# (a scripted patient: empty bed, lies down, moves, lies still, leaves, repeating) on a
# pseudo-terminal and the hospital web service on loopback HTTPS with a throw-away CA, and runs
# the built program against them in a demo session of its own: home, settings, key and storage
# below <build>/demo (VELKOR_DEMO_DIR), replaced at every demo start and never the user's.
# Fresh access codes and a registration pass code are made for each run and printed; the screen
# carries a "DEMO" mark. Ctrl-C (or closing the window) ends the program and the peers.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${VELKOR_BUILD_DIR:-build}"
BINARY="$(cd "$BUILD_DIR" && pwd)/Velkor"
[ -x "$BINARY" ] || { echo "no program at $BINARY: build first" >&2; exit 1; }

source scripts/bedside-peers.sh

# A random number of `digits` digits (the first one not 0).
random_digits() {
  local digits="$1" n
  n="$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
  echo $(( 10 ** (digits - 1) + n % (9 * 10 ** (digits - 1)) ))
}

bp_init "${VELKOR_DEMO_DIR:-$BUILD_DIR/demo}"
trap bp_stop_peers EXIT
bp_make_certs
PASS_CODE="$(random_digits 8)"
bp_start_peer "$PASS_CODE" scripts/demo-ward.json
bp_start_sim "empty=40,liedown=4,settle=30,move=20,still=100,leave=4"
bp_make_sysfs
bp_export_env
unset VELKOR_SETTINGS_KEY_FILE  # the demo's own key, in its own configuration folder
bp_preset "Hospital/RestBaseAdress=$BP_BASE_ADDRESS" "Hospital/BedSensorDevice=$BP_SIM_LINK" \
  "Hospital/MobilityAlarmTimeout=1" "Hospital/MobilityAlarmTestmode=true" \
  "Hospital/BedExitAlarmEnabled=true" "Hospital/CalibRefreshSecs=20" \
  "Logging/WriteLogToStdOut=true" "Logging/LoggingFilter=*.debug=false"

UNLOCK_CODE="$(random_digits 4)"
SETTINGS_CODE="$(random_digits 6)"
printf '%s\n' "$UNLOCK_CODE" | QT_QPA_PLATFORM=offscreen "$BINARY" --set-access-code unlock > "$BP_DIR/codes.log" 2>&1 \
  || bp_die "setting the unlock code failed, see $BP_DIR/codes.log"
printf '%s\n' "$SETTINGS_CODE" | QT_QPA_PLATFORM=offscreen "$BINARY" --set-access-code settings >> "$BP_DIR/codes.log" 2>&1 \
  || bp_die "setting the settings code failed, see $BP_DIR/codes.log"

cat <<BANNER

  ================================ VELKOR DEMO ================================
   Simulated bed and hospital service; nothing here is a real patient.
   Unlock code (lock screen keypad):      $UNLOCK_CODE
   Settings access code:                  $SETTINGS_CODE
   Web service registration pass code:    $PASS_CODE
   The patient lies down after 40 s, moves, lies still (warning after about
   30 s, alarm after about 60 s without movement: timeout 1 h in test mode,
   counted in minutes) and leaves (bed-exit alarm), over and over.
   Demo files (settings, storage, logs, alarm pins): $BP_DIR
   Program log:                           $BP_DIR/program.log
   Each demo start begins empty: the previous demo's files there were deleted.
   "Reset Data" in the settings starts the program again within the demo.
   End with Ctrl-C or by closing the window.
  ==============================================================================

BANNER

export VELKOR_DEMO=1
# "Reset Data" ends the program with this exit code instead of starting a copy of itself (which
# would run outside this script, beyond Ctrl-C, with the simulated bed and service gone): the
# demo starts it again here, on the same bed and service.
export VELKOR_RESTART_EXIT_CODE=75
cd "$HOME"
run_program() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x800x24" "$BINARY"
  else
    "$BINARY"
  fi
}
: > "$BP_DIR/program.log"
while :; do
  status=0
  run_program >> "$BP_DIR/program.log" 2>&1 || status=$?
  [ "$status" -eq "$VELKOR_RESTART_EXIT_CODE" ] || break
  echo "The data were reset: the program starts again (Ctrl-C ends the demo)."
done
exit "$status"
