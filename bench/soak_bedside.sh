#!/usr/bin/env bash
# Soak run of the bedside monitor: the built program against the bed-board simulator at 20 Hz
# with the scripted patient repeating (empty bed, lies down, moves, lies still, leaves) and the
# hospital web service on loopback HTTPS, for HOURS hours (default 1; fractions allowed).
#
#   bench/soak_bedside.sh [hours]
#
# Environment: VELKOR_BUILD_DIR (default build), SOAK_DIR (default <build>/soak; the run's home,
# peers and logs go below it), SOAK_SAMPLE_SECS (default 60: how often resident memory is read),
# VELKOR_BENCH_SHORT (set: the short mode, as bench/run.sh runs the benchmarks: 0.02 hours by
# default, memory read every 5 s).
# The mobility timeout is one hour in test mode (warning and alarm in each still phase) and the
# bed-exit alarm is on, so alarms, posts and calibrations run through every cycle.
#
# Prints resident memory at start and end, the slope in MB per day (least squares over the
# samples after the warm-up), CPU seconds per hour, bytes written per hour, the sample bytes
# stored per hour and
#   GOAL bedside_memory_flat <ratio> >= 0.9
#   GOAL bedside_write_amplification <chunk bytes stored / bytes written> >= 0.33
# with ratio = resident memory after the warm-up (the first ten minutes; half the run when it is
# shorter than twenty minutes) over resident memory at the end. Not part of CTest; it reports,
# it does not judge (exit code 0 unless the run could not be set up, or the program ended before
# the run did: such a run prints no GOAL line).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${VELKOR_BENCH_SHORT:-}" ]; then
  HOURS="${1:-0.02}"
  SAMPLE_SECS="${SOAK_SAMPLE_SECS:-5}"
else
  HOURS="${1:-1}"
  SAMPLE_SECS="${SOAK_SAMPLE_SECS:-60}"
fi
BUILD_DIR="${VELKOR_BUILD_DIR:-build}"
BINARY="$(cd "$BUILD_DIR" && pwd)/Velkor"
SOAK_DIR="${SOAK_DIR:-$BUILD_DIR/soak}"
[ -x "$BINARY" ] || { echo "no program at $BINARY: build first" >&2; exit 1; }

source scripts/bedside-peers.sh

DURATION_S="$(/usr/bin/python3 -c "import sys; print(max(1, int(float(sys.argv[1]) * 3600)))" "$HOURS")"
WARMUP_S=600
[ "$DURATION_S" -ge 1200 ] || WARMUP_S=$((DURATION_S / 2))

bp_init "$SOAK_DIR"
bp_make_certs
bp_start_peer "SOAK-PASS"
VELKOR_PID=""
cleanup() {
  if [ -n "$VELKOR_PID" ] && kill -0 "$VELKOR_PID" 2>/dev/null; then
    kill -9 "$VELKOR_PID" 2>/dev/null || true
  fi
  bp_stop_peers
}
trap cleanup EXIT
bp_start_sim "empty=60,liedown=4,settle=30,move=20,still=100,leave=4"
bp_make_sysfs
bp_export_env
bp_preset "Hospital/RestBaseAdress=$BP_BASE_ADDRESS" "Hospital/BedSensorDevice=$BP_SIM_LINK" \
  "Hospital/MobilityAlarmTimeout=1" "Hospital/MobilityAlarmTestmode=true" \
  "Hospital/BedExitAlarmEnabled=true" "Hospital/CalibRefreshSecs=60" \
  "Logging/WriteLogToStdOut=false"

export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
SAMPLES="$SOAK_DIR/rss.tsv"
echo -e "seconds\trss_kb" > "$SAMPLES"
( cd "$HOME" && exec "$BINARY" ) > "$SOAK_DIR/velkor.out" 2> "$SOAK_DIR/velkor.err" &
VELKOR_PID=$!
START_NS="$(date +%s%N)"
CLK_TCK="$(getconf CLK_TCK)"

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$VELKOR_PID/status" 2>/dev/null || true; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$VELKOR_PID/stat" 2>/dev/null || true; }
write_bytes() { awk '/^write_bytes:/ { print $2 }' "/proc/$VELKOR_PID/io" 2>/dev/null || true; }
elapsed_s() { echo $(( ($(date +%s%N) - START_NS) / 1000000000 )); }

sleep 5
kill -0 "$VELKOR_PID" 2>/dev/null || { echo "the program ended at start, see $SOAK_DIR/velkor.err" >&2; exit 1; }
CPU0="$(cpu_ticks)"
WRITE0="$(write_bytes)"
T0="$(elapsed_s)"
echo -e "$T0\t$(rss_kb)" >> "$SAMPLES"
echo "soak: program $VELKOR_PID, $HOURS h, samples in $SAMPLES"
next=$((T0 + SAMPLE_SECS))
while :; do
  now="$(elapsed_s)"
  [ "$now" -lt "$DURATION_S" ] || break
  if ! kill -0 "$VELKOR_PID" 2>/dev/null; then
    echo "soak: the program ended after $now s, see $SOAK_DIR/velkor.err" >&2
    break
  fi
  if [ "$now" -ge "$next" ]; then
    echo -e "$now\t$(rss_kb)" >> "$SAMPLES"
    next=$((next + SAMPLE_SECS))
  fi
  sleep 1
done
T1="$(elapsed_s)"
RSS1="$(rss_kb)"
CPU1="$(cpu_ticks)"
WRITE1="$(write_bytes)"
[ -z "$RSS1" ] || echo -e "$T1\t$RSS1" >> "$SAMPLES"

EXIT_CODE="gone"
if kill -0 "$VELKOR_PID" 2>/dev/null; then
  kill -TERM "$VELKOR_PID"
  set +e
  wait "$VELKOR_PID"
  EXIT_CODE=$?
  set -e
fi
VELKOR_PID=""
STORAGE_KB="$(du -sk "$HOME/Documents" | cut -f1)"
# The sample bytes kept: the chunk files of the measurement (the run starts with empty storage).
CHUNK_BYTES="$(find "$HOME/Documents" -name '*.zdtc' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')"
POSTS="$(grep -c '"path": "/wsDev/api/MonitoringItem"' "$BP_DIR/peer/requests.jsonl" 2>/dev/null || true)"

/usr/bin/python3 - "$SAMPLES" "$WARMUP_S" "${CPU0:-0}" "${CPU1:-0}" "$CLK_TCK" "${WRITE0:-0}" "${WRITE1:-0}" \
  "$T0" "$T1" "$STORAGE_KB" "$EXIT_CODE" "${POSTS:-0}" "$CHUNK_BYTES" <<'EOF'
import sys
path, warmup, cpu0, cpu1, tck, w0, w1, t0, t1, storage_kb, exit_code, posts, chunk_bytes = sys.argv[1:]
rows = [line.split("\t") for line in open(path).read().splitlines()[1:]]
rows = [(int(t), int(kb)) for t, kb in rows if kb]
hours = max(1e-9, (int(t1) - int(t0)) / 3600.0)
start_kb, end_kb = rows[0][1], rows[-1][1]
after = [r for r in rows if r[0] >= int(warmup)] or rows[-1:]
warm_kb = after[0][1]
slope = 0.0
if len(after) >= 2:
    n = len(after)
    mt = sum(t for t, _ in after) / n
    mk = sum(k for _, k in after) / n
    var = sum((t - mt) ** 2 for t, _ in after)
    if var > 0:
        slope = sum((t - mt) * (k - mk) for t, k in after) / var  # kB per second
print("run: %.2f h, %d memory samples, program exit code %s, %s monitoring posts" % (hours, len(rows), exit_code, posts))
print("resident memory at start: %.1f MB" % (start_kb / 1024.0))
print("resident memory after warm-up (%d s): %.1f MB" % (after[0][0], warm_kb / 1024.0))
print("resident memory at end: %.1f MB" % (end_kb / 1024.0))
print("memory slope after warm-up: %.2f MB/day" % (slope * 86400 / 1024.0))
print("CPU seconds per hour: %.1f" % ((int(cpu1) - int(cpu0)) / float(tck) / hours))
print("bytes written per hour: %d (storage %.1f MB at end)" % ((int(w1) - int(w0)) / hours, int(storage_kb) / 1024.0))
written = int(w1) - int(w0)
print("sample bytes stored per hour: %d (chunk files %.1f MB at end)" % (int(chunk_bytes) / hours, int(chunk_bytes) / 1e6))
if exit_code == "gone":
    print("no goal: the program ended before the run did")
    sys.exit(1)
print("GOAL bedside_memory_flat %.3f >= 0.9" % (warm_kb / float(end_kb)))
print("GOAL bedside_write_amplification %.3f >= 0.33" % (int(chunk_bytes) / float(written) if written > 0 else 0.0))
EOF
