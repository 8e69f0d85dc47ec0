#!/usr/bin/env bash
# ./run.sh --demo <edition>: a unit edition on a machine without units. Starts simulated units of
# the edition on pseudo-terminals (tests/peers' unit simulator program: MIRVO two units, KEVRO a kit
# of a hip and a backpack unit, the others two units of the edition's model), a WebDAV cloud share
# (rclone serve webdav over HTTPS) and a firmware server (tests/peers/update_server.py) on loopback
# with a throw-away CA, and runs the edition's program against them in a demo session of its own:
# home, settings, key and storage below <build>/demo/<code> (VELKOR_DEMO_DIR), replaced at every
# demo start and never the user's. The screen carries a "DEMO" mark. Ctrl-C (or closing the
# window) ends the program, the units and the servers: the demo's own processes still running,
# and no other.
# Usage: scripts/unit-demo.sh <code> <build folder of the edition>
set -euo pipefail
cd "$(dirname "$0")/.."
CODE="$1"
BUILD="$(cd "$2" && pwd)"
BINARY="$BUILD/Velkor"
SIMULATOR="$BUILD/tests/unit_simulator"
KIT_TOOL="$BUILD/tests/unitscreens/velkor_demo_kit"
[ -x "$BINARY" ] || { echo "no program at $BINARY: build first" >&2; exit 1; }
[ -x "$SIMULATOR" ] || { echo "no unit simulator at $SIMULATOR: build first" >&2; exit 1; }
command -v rclone > /dev/null || { echo "rclone is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

source scripts/bedside-peers.sh

# The share listens on a loopback address of its own on port 443 (the client's port), away from
# 127.0.0.1:443 and from the cloud tests' shares (which pick addresses in 127.100.0.0 to
# 127.199.255.255).
SHARE_HOST=127.0.0.2
FIRMWARE_OLD=170101000000
FIRMWARE_NEW=190404160238

# Per edition: the unit model code (the last four firmware characters) and the units' serials.
case "$CODE" in
  MIRVO) MODEL=B4MT SERIALS=(a1000001 a1000002) ;;
  KEVRO) MODEL=F4MV SERIALS=(f1000001 f1000002) ;;
  TELBANE) MODEL=H4MW SERIALS=(e1000001 e1000002) ;;
  DALT) MODEL=L4MY SERIALS=(d1000001 d1000002) ;;
  # The bench and cardio editions name no unit model of their own: they list every unit.
  Pelto | QUENTOR) MODEL="" SERIALS=(b1000001 b1000002) ;;
  *) echo "unit-demo: '$CODE' is no unit edition" >&2; exit 2 ;;
esac

bp_init "${VELKOR_DEMO_DIR:-$(pwd)/build/demo/$CODE}"
DIR="$BP_DIR"
rm -rf "$DIR/units" "$DIR/share" "$DIR/firmware"
mkdir -p "$DIR/units" "$DIR/share" "$DIR/firmware/www"
PIDS=()

# The units, servers and display run in one process group of the demo's own, led by a keeper
# that lives as long as the demo. The group is not the terminal's foreground group, so a Ctrl-C
# there reaches the script (which ends the program first) and not them; and since the keeper
# holds the group's number, the one signal to the group at the end reaches exactly those of them
# still running, never a process that was given the number of one that ended long before (a unit
# that stopped, a share server that could not take its port).
GROUP=""
# "<parent> <group>" of a running process, from /proc (nothing once it has ended).
parent_and_group() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  set -- $stat
  echo "$2 $3"
}
start_group() {
  "$BP_PYTHON" -c 'import os, signal; os.setpgid(0, 0); signal.pause()' < /dev/null > /dev/null 2>&1 &
  GROUP=$!
  local _
  for _ in $(seq 100); do
    [ "$(parent_and_group "$GROUP")" = "$$ $GROUP" ] && return 0
    sleep 0.05
  done
  bp_die "the demo's process group did not form"
}
# Starts the command in the background in the demo's group; $! is its process id.
in_group() {
  "$BP_PYTHON" -c 'import os, sys; os.setpgid(0, int(sys.argv[1])); os.execvp(sys.argv[2], sys.argv[2:])' "$GROUP" "$@"
}

stop_all() {
  local pid leader
  bp_stop_peers
  if [ -n "$GROUP" ]; then
    # The keeper leads the group while it is this script's child; without it the group's number
    # is used only while a member of it runs, unless another process took the keeper's number.
    leader="$(parent_and_group "$GROUP" || true)"
    if [ -z "$leader" ] || [ "${leader%% *}" = "$$" ]; then
      kill -TERM -- "-$GROUP" 2>/dev/null || true
    fi
    for pid in "${PIDS[@]}" "$GROUP"; do
      wait "$pid" 2>/dev/null || true
    done
  fi
  GROUP=""
  PIDS=()
}
trap stop_all EXIT
start_group

bp_make_certs "$SHARE_HOST"

# Waits up to 30 s for a path to exist while the process lives.
wait_path() {
  local path="$1" pid="$2"
  for _ in $(seq 300); do
    [ -e "$path" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The units, idle as on a desk (a kit is offered for a measurement only when its units are idle),
# each behind a link of a stable name that follows it into its bootloader and back. They record
# as the edition's units do (an activity unit at 64 Hz, with its own counts and steps).
UNIT_LINKS=()
BOOT_LINKS=()
for i in "${!SERIALS[@]}"; do
  n=$((i + 1))
  firmware="${FIRMWARE_OLD}${MODEL:-B4MT}"
  in_group "$SIMULATOR" --serial "${SERIALS[$i]}" --firmware "$firmware" --state 2 --edition "$CODE" --link "$DIR/units/unit$n" \
    --bootloader-link "$DIR/units/bootloader$n" --firmware-after-flash "${FIRMWARE_NEW}${MODEL:-B4MT}" \
    > "$DIR/units/unit$n.log" 2>&1 &
  PIDS+=($!)
  wait_path "$DIR/units/unit$n" "$!" || bp_die "unit $n did not start, see $DIR/units/unit$n.log"
  UNIT_LINKS+=("$DIR/units/unit$n")
  BOOT_LINKS+=("$DIR/units/bootloader$n")
done

# The cloud share: open to this computer only (loopback), without credentials, as the program's
# empty user and password settings ask.
RCLONE_CONFIG="$DIR/share/rclone.conf" in_group rclone serve webdav "$DIR/share/files" --addr "$SHARE_HOST:443" \
  --baseurl /remote.php/webdav --cert "$DIR/certs/server.pem" --key "$DIR/certs/server.key" \
  > "$DIR/share/rclone.log" 2>&1 &
SHARE_PID=$!
PIDS+=("$SHARE_PID")
mkdir -p "$DIR/share/files"
SHARE="https://$SHARE_HOST/remote.php/webdav/"
for _ in $(seq 200); do
  grep -q "Server started" "$DIR/share/rclone.log" 2>/dev/null && break
  kill -0 "$SHARE_PID" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$SHARE_PID" 2>/dev/null && grep -q "Server started" "$DIR/share/rclone.log"; then
  CLOUD="$SHARE (folder $DIR/share/files)"
  CLOUD_ENABLED=true
else
  CLOUD="not running (port 443 of $SHARE_HOST: see $DIR/share/rclone.log); cloud sync is off"
  CLOUD_ENABLED=false
fi

# The firmware server: an index and one newer image of the edition's unit model.
FIRMWARE_URL=""
if [ -n "$MODEL" ]; then
  folder="$DIR/firmware/www/release_$CODE/$MODEL"
  image="ZazuvoreVedidevu_${FIRMWARE_NEW}${MODEL}.bin"
  mkdir -p "$folder"
  head -c 6000 /dev/urandom > "$folder/$image"
  printf 'ZazuvoreVedidevu_%s%s.bin\n%s\n' "$FIRMWARE_OLD" "$MODEL" "$image" > "$folder/index.txt"
  (cd "$folder" && sha256sum "$image" > "$image.sha256")
  in_group "$BP_PYTHON" tests/peers/update_server.py --cert "$DIR/certs/server.pem" --key "$DIR/certs/server.key" \
    --root "$DIR/firmware/www" > "$DIR/firmware/stdout.log" 2> "$DIR/firmware/stderr.log" &
  PIDS+=($!)
  port="$(bp_wait_line "$DIR/firmware/stdout.log" READY "$!")" || bp_die "firmware server did not start, see $DIR/firmware/stderr.log"
  FIRMWARE_URL="https://127.0.0.1:$port/"
fi

bp_make_sysfs
bp_export_env
unset VELKOR_SETTINGS_KEY_FILE  # the demo's own key, in its own configuration folder
join() { local IFS=,; echo "$*"; }
bp_preset "Interfaces/ExtraSerialPorts=$(join "${UNIT_LINKS[@]}")" \
  "Updater/ExtraBootloaderPorts=$(join "${BOOT_LINKS[@]}")" \
  "Updater/FirmwareUrl=${FIRMWARE_URL:-https://127.0.0.1:1/}" "Updater/HostSoftwareUrl=https://127.0.0.1:1/" \
  "CloudSync/Enabled=$CLOUD_ENABLED" "CloudSync/UseHTTPS=true" "CloudSync/User=" "CloudSync/AddressFTP=$SHARE_HOST" \
  "Logging/WriteLogToStdOut=true" "Logging/LoggingFilter=*.debug=false" "Gui/GuiShowWelcomeScreen=false"
if [ -z "$MODEL" ]; then
  bp_preset "ShowAllDeviceTypes=true"
fi
# The activity edition records with kits: the two units form one, as the kit screen makes it.
KIT=""
if [ "$CODE" = "KEVRO" ]; then
  [ -x "$KIT_TOOL" ] || bp_die "no kit tool at $KIT_TOOL: build the target velkor_demo_kit"
  QT_QPA_PLATFORM=offscreen "$KIT_TOOL" "Demo kit" "${SERIALS[0]}" "${SERIALS[1]}" > "$DIR/kit.log" 2>&1 \
    || bp_die "the demo kit could not be stored, see $DIR/kit.log"
  KIT="Kit \"Demo kit\": hip unit ${SERIALS[0]}, backpack unit ${SERIALS[1]}."
fi

units=""
for i in "${!SERIALS[@]}"; do units+="${SERIALS[$i]} (${UNIT_LINKS[$i]}) "; done
if [ -n "$FIRMWARE_URL" ]; then
  FIRMWARE="$FIRMWARE_URL: image ${FIRMWARE_NEW}${MODEL} for the units' ${FIRMWARE_OLD}${MODEL}"
else
  FIRMWARE="none (this edition names no unit model)"
fi

{
  echo
  echo "  ============================ VELKOR $CODE DEMO ============================"
  echo "   Simulated units, cloud share and firmware server; no real unit is used."
  echo "   Units:            $units"
  [ -z "$KIT" ] || echo "   $KIT"
  echo "   Cloud share:      $CLOUD"
  echo "   Firmware server:  $FIRMWARE"
  if [ "$CODE" = "QUENTOR" ]; then
    echo "   This edition records nothing: the program publishes no cardio garment or live"
    echo "   stream to its screens, so Start, Stop and Export do nothing (Start says so) and"
    echo "   the simulated units appear on no screen."
  else
    echo "   The units record simulated samples; a firmware update flashes their simulated"
    echo "   bootloaders, after which they come back with the new firmware text."
  fi
  echo "   Demo files (settings, storage, logs): $DIR"
  echo "   Each demo start begins empty: the previous demo's files there were deleted."
  echo "   Program log:      $DIR/program.log"
  echo "   End with Ctrl-C or by closing the window."
  echo "  =============================================================================="
  echo
}

# Without a display, a virtual one of the devices' size.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  in_group Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$DIR/xvfb.display" > "$DIR/xvfb.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do [ -s "$DIR/xvfb.display" ] && break; sleep 0.1; done
  [ -s "$DIR/xvfb.display" ] || bp_die "Xvfb did not start, see $DIR/xvfb.log"
  export DISPLAY=":$(head -n1 "$DIR/xvfb.display")"
fi

export VELKOR_DEMO=1
cd "$HOME"
# Ctrl-C (SIGINT) or SIGTERM ends the program in order; once it has ended, the EXIT trap stops the
# units and servers, which run in the demo's group so that a terminal's Ctrl-C does not take the
# display or the units away from the program while it saves.
"$BINARY" > "$DIR/program.log" 2>&1 &
PROGRAM_PID=$!
trap 'kill -TERM "$PROGRAM_PID" 2>/dev/null || true' INT TERM
status=0
while :; do
  wait "$PROGRAM_PID" && status=0 || status=$?
  kill -0 "$PROGRAM_PID" 2>/dev/null || break
done
echo "Demo ended (program exit status $status)."
exit "$status"
