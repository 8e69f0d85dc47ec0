#!/usr/bin/env bash
# Soak run of a unit upload: the raw-data edition's program (Velkor-MIRVO of a build with
# -DVELKOR_ALL_EDITIONS=ON, or Velkor of a MIRVO edition folder) uploads one simulated unit whose
# recording fills SOAK_PAGES pages of its flash, REPEATS times (default 1).
#
#   bench/soak_unit_upload.sh [repeats]
#
# The unit simulator (tests/unit_simulator --full-flash --full-flash-pages N) records one
# recording over the first N data pages of its flash (at most lun 0 block 3 to lun 1 block 4095
# page 63: 524095 sample pages, about 1.07 GB); it makes each page from its page number when it
# is read, so it holds none of them. The upload keeps only the samples a measurement's time
# covers (a unit numbers its samples from its start at its rate), so the measurement lasts as
# long as the unit's samples take at 1000 Hz (at most 89 on each page): the program runs headless in a
# private network namespace, in a home of its own, with the unit idle on a pseudo-terminal
# ("Interfaces/ExtraSerialPorts"), and its end-to-end script waits for the unit, records that
# long at 1000 Hz and uploads the recording.
#
# Environment: VELKOR_BUILD_DIR (default build), SOAK_PAGES (default 11200, about 23 MB and a
# recording of 1000 s; 524095 is the whole flash, about 1.07 GB and 13 hours of recording),
# VELKOR_BENCH_SHORT (set: the short mode, 300 pages, as bench/run.sh runs the benchmarks),
# SOAK_DIR (default <build>/soak-upload; the run's home, unit and logs go below it),
# SOAK_SAMPLE_SECS (default 1: how often resident memory is read), SOAK_UPLOAD_LIMIT (default
# 21600: the upload step's limit in seconds), SOAK_KEEP (set: the uploaded measurement stays in
# the run's home; otherwise it is removed), SOAK_LOG (set: the program's log goes to the run's
# velkor.out with the E2E lines, its value being the log filter, e.g. "*.debug=false").
#
# Prints per run the pages per second and MB/s (10^6 bytes of page data per second) of the
# upload, the samples the program reports against those the unit holds, resident memory at the
# upload's start, after the first tenth of the pages (the unit's bytes written tell how far it
# is) and at the end, and
#   GOAL unit_upload_memory_flat <ratio> >= 0.9
# with ratio = memory after the first tenth over memory at the end; besides, the memory trend
# after the first tenth and the memory 20 s after the upload, when its writes have settled. Not
# part of CTest; it reports, it does not judge (exit code 0 unless a run could not be set up or
# did not upload every sample the unit holds: such a run prints no GOAL line).
set -euo pipefail
cd "$(dirname "$0")/.."

REPEATS="${1:-1}"
BUILD_DIR="$(cd "${VELKOR_BUILD_DIR:-build}" && pwd)"
SOAK_DIR="${SOAK_DIR:-$BUILD_DIR/soak-upload}"
SAMPLE_SECS="${SOAK_SAMPLE_SECS:-1}"
UPLOAD_LIMIT="${SOAK_UPLOAD_LIMIT:-21600}"
SETTLE_SECS=20
if [ -n "${VELKOR_BENCH_SHORT:-}" ]; then
  PAGES="${SOAK_PAGES:-300}"
  SETTLE_SECS=5
else
  PAGES="${SOAK_PAGES:-11200}"
fi
SIMULATOR="$BUILD_DIR/tests/unit_simulator"
if [ -x "$BUILD_DIR/Velkor-MIRVO" ]; then
  BINARY="$BUILD_DIR/Velkor-MIRVO"
elif [ -x "$BUILD_DIR/Velkor" ] && grep -qx "VELKOR_EDITION:STRING=MIRVO" "$BUILD_DIR/CMakeCache.txt" 2>/dev/null; then
  BINARY="$BUILD_DIR/Velkor"
else
  echo "no MIRVO program in $BUILD_DIR: build with -DVELKOR_ALL_EDITIONS=ON (or VELKOR_EDITION=MIRVO)" >&2
  exit 1
fi
[ -x "$SIMULATOR" ] || { echo "no unit simulator at $SIMULATOR: build first" >&2; exit 1; }
case "$REPEATS" in '' | *[!0-9]* | 0) echo "repeats: a number from 1 on" >&2; exit 2 ;; esac
case "$PAGES" in '' | *[!0-9]* | 0) echo "SOAK_PAGES: a number from 1 on" >&2; exit 2 ;; esac

source scripts/bedside-peers.sh

SERIAL=a1000001
# The raw-data edition's unit model, on a firmware that writes a check value behind every sample.
FIRMWARE=190404160238B4MT
# What the unit holds: its sample pages, each with as many samples as fit when every track holds
# a value (the simulator's log says how many, once the recording has ended; at most 89).
SAMPLE_PAGES=$((PAGES < 524095 ? PAGES : 524095))
# The measurement at 1000 Hz lasts as long as those samples take (whole seconds, at least five).
RATE=1000
RECORD_SECS=$(((SAMPLE_PAGES * 89 + RATE - 1) / RATE))
[ "$RECORD_SECS" -ge 5 ] || RECORD_SECS=5
# One page answer on the link: "<msg>", number, "<SndFlashPage>", 2048 bytes, "</msg>" CR LF.
PAGE_FRAME_BYTES=$((5 + 1 + 14 + 2048 + 8))

UNIT_PID=""
VELKOR_PID=""
cleanup() {
  local pid
  for pid in "$VELKOR_PID" "$UNIT_PID"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  VELKOR_PID=""
  UNIT_PID=""
}
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true; }
written_bytes() { awk '/^wchar:/ { print $2 }' "/proc/$1/io" 2>/dev/null || true; }

failed=0
for run in $(seq "$REPEATS"); do
  DIR="$SOAK_DIR/run$run"
  bp_init "$DIR"
  rm -rf "$DIR/unit"
  mkdir -p "$DIR/unit"
  # Idle, as a unit is between measurements: a unit that reports a recording is left out of a
  # new measurement.
  setsid "$SIMULATOR" --serial "$SERIAL" --firmware "$FIRMWARE" --state 2 --link "$DIR/unit/unit1" --full-flash \
    --full-flash-pages "$SAMPLE_PAGES" > "$DIR/unit/unit.log" 2>&1 &
  UNIT_PID=$!
  for _ in $(seq 300); do
    [ -e "$DIR/unit/unit1" ] && break
    kill -0 "$UNIT_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -e "$DIR/unit/unit1" ] || bp_die "the unit did not start, see $DIR/unit/unit.log"

  bp_export_env
  bp_preset "Interfaces/ExtraSerialPorts=$DIR/unit/unit1" "Logging/WriteLogToStdOut=${SOAK_LOG:+true}" \
    "Gui/GuiShowWelcomeScreen=false" "CloudSync/Enabled=false" ${SOAK_LOG:+"Logging/LoggingFilter=$SOAK_LOG"}
  printf '%s\n' "wait-units 1 120" "record $RECORD_SECS $RATE" "upload $UPLOAD_LIMIT" > "$DIR/script.e2e"
  SAMPLES_FILE="$DIR/rss.tsv"
  echo -e "ms\tprogram_rss_kb\tunit_bytes_written" > "$SAMPLES_FILE"

  (
    cd "$HOME"
    export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software VELKOR_E2E_SCRIPT="$DIR/script.e2e"
    exec unshare -n sh -c 'ip link set lo up && exec "$0"' "$BINARY"
  ) > "$DIR/velkor.out" 2> "$DIR/velkor.err" &
  VELKOR_PID=$!
  START_MS="$(now_ms)"
  echo "soak: run $run of $REPEATS, program $VELKOR_PID, unit $UNIT_PID, $SAMPLE_PAGES pages recorded in $RECORD_SECS s," \
    "samples in $SAMPLES_FILE"

  # The upload starts when the recording step has ended; samples from then on.
  UPLOAD_START_MS=""
  UPLOAD_END_MS=""
  result=""
  next=0
  while :; do
    if ! kill -0 "$VELKOR_PID" 2>/dev/null; then
      result="the program ended, see $DIR/velkor.err"
      break
    fi
    if grep -q '^E2E end' "$DIR/velkor.out"; then
      UPLOAD_END_MS="$(now_ms)"
      break
    fi
    if [ -z "$UPLOAD_START_MS" ] && grep -q '^E2E record ok' "$DIR/velkor.out"; then
      UPLOAD_START_MS="$(now_ms)"
      next=0
    fi
    t="$(now_ms)"
    if [ -n "$UPLOAD_START_MS" ] && [ "$t" -ge "$next" ]; then
      echo -e "$((t - UPLOAD_START_MS))\t$(rss_kb "$VELKOR_PID")\t$(written_bytes "$UNIT_PID")" >> "$SAMPLES_FILE"
      next=$((t + SAMPLE_SECS * 1000))
    fi
    sleep 0.2
  done
  SETTLED_KB=0
  if [ -n "$UPLOAD_END_MS" ]; then
    echo -e "$((UPLOAD_END_MS - ${UPLOAD_START_MS:-$UPLOAD_END_MS}))\t$(rss_kb "$VELKOR_PID")\t$(written_bytes "$UNIT_PID")" \
      >> "$SAMPLES_FILE"
    # What the program keeps once its writes of the upload have settled.
    sleep "$SETTLE_SECS"
    SETTLED_KB="$(rss_kb "$VELKOR_PID")"
  fi
  STORAGE_KB="$(du -sk "$HOME/Documents" 2>/dev/null | cut -f1)"
  cleanup
  # The uploaded measurement is about as large as the flash: kept only when asked for.
  [ -n "${SOAK_KEEP:-}" ] || rm -rf "$HOME/Documents"
  grep '^E2E ' "$DIR/velkor.out" | sed 's/^/  /' || true
  if [ -n "$result" ] || ! grep -q '^E2E upload ok' "$DIR/velkor.out"; then
    echo "soak: run $run did not upload: ${result:-see the E2E lines above}" >&2
    failed=1
    continue
  fi
  UPLOADED="$(sed -n "s/^E2E upload ok $SERIAL:\([0-9]*\).*/\1/p" "$DIR/velkor.out")"
  PER_PAGE="$(sed -n "s/^Full-flash recording: $SAMPLE_PAGES sample pages of \([0-9]*\) samples$/\1/p" "$DIR/unit/unit.log")"
  SAMPLES=$((SAMPLE_PAGES * ${PER_PAGE:-0}))
  # A run that did not take the unit's whole recording soaked nothing: no goal is reported.
  if [ "$SAMPLES" -eq 0 ] || [ "${UPLOADED:-0}" != "$SAMPLES" ]; then
    echo "soak: run $run did not upload the unit's recording: ${UPLOADED:-0} of $SAMPLES samples" >&2
    failed=1
    continue
  fi

  /usr/bin/python3 - "$SAMPLES_FILE" "$SAMPLE_PAGES" "$PAGE_FRAME_BYTES" "$SAMPLES" "${UPLOADED:-0}" \
    "$STORAGE_KB" "$((UPLOAD_START_MS - START_MS))" "${SETTLED_KB:-0}" "$SETTLE_SECS" <<'EOF'
import sys
path, pages, frame, samples, uploaded, storage_kb, setup_ms, settled_kb, settle_s = sys.argv[1:]
pages, frame, samples, uploaded = int(pages), int(frame), int(samples), int(uploaded)
rows = [line.split("\t") for line in open(path).read().splitlines()[1:]]
rows = [(int(ms), int(kb), int(w or 0)) for ms, kb, w in rows if kb]
seconds = max(1e-3, rows[-1][0] / 1000.0)
w0 = rows[0][2]
tenth = next((r for r in rows if (r[2] - w0) / frame >= pages / 10.0), rows[-1])
start_kb, tenth_kb, end_kb = rows[0][1], tenth[1], rows[-1][1]
print("upload: %d pages in %.1f s (set-up and recording before it: %.1f s), %d memory samples"
      % (pages, seconds, int(setup_ms) / 1000.0, len(rows)))
print("pages per second: %.0f" % (pages / seconds))
print("MB/s: %.2f" % (pages * 2048 / 1e6 / seconds))
print("samples uploaded: %d of %d%s" % (uploaded, samples, "" if uploaded == samples else "  MISMATCH"))
print("storage after the upload: %.1f MB" % (int(storage_kb or 0) / 1024.0))
print("resident memory at start: %.1f MB" % (start_kb / 1024.0))
print("resident memory after the first tenth of the pages (%.0f s): %.1f MB" % (tenth[0] / 1000.0, tenth_kb / 1024.0))
print("resident memory at end: %.1f MB" % (end_kb / 1024.0))
# The trend after the first tenth, per 100,000 pages (least squares over the samples): the single
# samples above swing with the program's write buffers.
after = [(float(r[2] - w0) / frame, r[1]) for r in rows if r[0] >= tenth[0]]
if len(after) >= 3:
    n = len(after)
    mp = sum(p for p, _ in after) / n
    mk = sum(k for _, k in after) / n
    var = sum((p - mp) ** 2 for p, _ in after)
    slope = sum((p - mp) * (k - mk) for p, k in after) / var if var > 0 else 0.0
    print("resident memory after the first tenth: %.1f to %.1f MB, trend %+.1f MB per 100,000 pages"
          % (min(k for _, k in after) / 1024.0, max(k for _, k in after) / 1024.0, slope * 100000 / 1024.0))
print("resident memory %s s after the upload: %.1f MB" % (settle_s, int(settled_kb) / 1024.0))
print("GOAL unit_upload_memory_flat %.3f >= 0.9" % (tenth_kb / float(end_kb)))
EOF
done
exit "$failed"
