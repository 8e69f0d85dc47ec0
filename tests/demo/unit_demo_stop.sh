#!/usr/bin/env bash
# The unit demo's Ctrl-C (scripts/unit-demo.sh) ends the demo's own processes that still run and
# signals no other process: not even one that was given the number of a demo unit that ended
# long before. The demo runs on stand-ins for the program and the unit simulator (a unit that
# ends at once, one that runs on) in a process-id namespace of its own, where the test can hand
# the ended unit's number to a process of its own, as the machine may do to any process.
# Usage: unit_demo_stop.sh <source folder>; exit 77 (skipped) without the rights for a
# namespace of its own.
set -euo pipefail
SOURCE="$(cd "$1" && pwd)"

if [ "${VELKOR_DEMO_STOP_INSIDE:-}" != 1 ]; then
  if ! unshare --pid --fork --mount-proc true 2> /dev/null; then
    echo "SKIP: no process-id namespace of its own (needs root)"
    exit 77
  fi
  VELKOR_DEMO_STOP_INSIDE=1 exec unshare --pid --fork --mount-proc bash "$0" "$@"
fi

WORK="$(mktemp -d)"
FOREIGN=""
DEMO=""
finish() {
  local status=$?
  [ -z "$FOREIGN" ] || kill "$FOREIGN" 2> /dev/null || true
  [ -z "$DEMO" ] || kill -KILL "$DEMO" 2> /dev/null || true
  if [ "$status" -ne 0 ] && [ -f "$WORK/demo.log" ]; then
    echo "---- demo output ----"
    cat "$WORK/demo.log"
  fi
  rm -rf "$WORK"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# The stand-ins: the program waits to be ended; the first unit ends once its link is there, the
# second runs on. Each notes its process id beside its link.
mkdir -p "$WORK/build/tests"
cat > "$WORK/build/Velkor" <<'STUB'
#!/bin/sh
echo $$ > "$VELKOR_DEMO_STOP_MARK"
exec sleep 1000
STUB
cat > "$WORK/build/tests/unit_simulator" <<'STUB'
#!/bin/sh
serial="" link=""
while [ $# -gt 0 ]; do
  case "$1" in
    --serial) serial="$2"; shift ;;
    --link) link="$2"; shift ;;
  esac
  shift
done
echo $$ > "$link.pid"
: > "$link"
[ "$serial" = a1000001 ] && exit 0
exec sleep 1000
STUB
chmod +x "$WORK/build/Velkor" "$WORK/build/tests/unit_simulator"

export VELKOR_DEMO_DIR="$WORK/demo" VELKOR_DEMO_STOP_MARK="$WORK/program.pid"
# A display is named: the demo starts no X server of its own.
export DISPLAY=:stand-in
# Started as a terminal starts it: a shell ignores Ctrl-C in what it starts in the background,
# so the demo is given Ctrl-C's default back.
/usr/bin/python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])' \
  bash "$SOURCE/scripts/unit-demo.sh" MIRVO "$WORK/build" > "$WORK/demo.log" 2>&1 &
DEMO=$!
for _ in $(seq 600); do
  [ -s "$WORK/program.pid" ] && break
  kill -0 "$DEMO" 2> /dev/null || fail "the demo ended before its program started"
  sleep 0.1
done
[ -s "$WORK/program.pid" ] || fail "the demo's program did not start within 60 s"
ENDED="$(cat "$VELKOR_DEMO_DIR/units/unit1.pid")"
RUNNING="$(cat "$VELKOR_DEMO_DIR/units/unit2.pid")"
kill -0 "$RUNNING" 2> /dev/null || fail "the second unit does not run"
# The ended unit is gone (its parent has taken its exit): its number is free.
for _ in $(seq 300); do
  [ -e "/proc/$ENDED" ] || break
  sleep 0.1
done
[ -e "/proc/$ENDED" ] && fail "the ended unit $ENDED was not taken down by the demo"

# A process of the test's own takes the ended unit's number.
for _ in $(seq 20); do
  echo $((ENDED - 1)) > /proc/sys/kernel/ns_last_pid
  sleep 1000 &
  if [ "$!" = "$ENDED" ]; then
    FOREIGN=$!
    break
  fi
  kill "$!" 2> /dev/null || true
  wait "$!" 2> /dev/null || true
done
[ -n "$FOREIGN" ] || fail "could not hand the ended unit's number $ENDED to another process"

# Ctrl-C: the demo ends, with its program and its units.
kill -INT "$DEMO"
for _ in $(seq 300); do
  kill -0 "$DEMO" 2> /dev/null || break
  sleep 0.1
done
kill -0 "$DEMO" 2> /dev/null && fail "the demo did not end within 30 s of its Ctrl-C"
wait "$DEMO" || true
DEMO=""
kill -0 "$FOREIGN" 2> /dev/null || fail "the demo's Ctrl-C ended process $FOREIGN, which is not the demo's (it has the number of the unit that ended before)"
kill -0 "$RUNNING" 2> /dev/null && fail "the running unit $RUNNING was not ended"
kill -0 "$(cat "$WORK/program.pid")" 2> /dev/null && fail "the program was not ended"
echo "PASS: the demo's Ctrl-C ended its own running processes only"
