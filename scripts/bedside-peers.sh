# Bedside peers for a run without a bed: the bed-board simulator on a pseudo-terminal with the
# scripted patient, the hospital web service on loopback HTTPS with a throw-away CA, a sysfs tree
# for the alarm pins and the backlight, and a home of its own for the program.
# Sourced by run.sh --demo and bench/soak_bedside.sh; every function stops the caller on failure.
#
#   bp_init DIR               everything below DIR (created; a previous run's content is replaced)
#   bp_make_certs [IP...]     DIR/certs/ca.pem, server.pem, server.key (CN and SAN 127.0.0.1, and the
#                             further loopback addresses named)
#   bp_start_peer PASSCODE [WARD]
#                             hospital service in DIR/peer; sets BP_PEER_PID and BP_BASE_ADDRESS. Its
#                             ward lists, medication and tag posts come from the ward file WARD
#                             (tests/peers/hospital_peer.py describes it), else the lists are empty
#   bp_start_sim PLAN         simulator with the scripted patient; sets BP_SIM_PID and BP_SIM_LINK
#   bp_make_sysfs             DIR/sysfs/gpio (pins 4, 9, 18, 25) and DIR/sysfs/backlight/rpi_backlight
#   bp_export_env             HOME, XDG folders, VELKOR_GPIO_ROOT, VELKOR_BACKLIGHT_ROOT and
#                             VELKOR_EXTRA_CA_CERTS for the program (exported in the caller's shell)
#   bp_preset KEY=VALUE...    settings written into the program's INI file before it starts
#   bp_stop_peers             ends the simulator and the service (by their process ids)

BP_ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BP_PYTHON=/usr/bin/python3

bp_die() {
  echo "bedside peers: $*" >&2
  exit 1
}

bp_init() {
  BP_DIR="$1"
  mkdir -p "$BP_DIR"
  BP_DIR="$(cd "$BP_DIR" && pwd)"
  rm -rf "$BP_DIR/certs" "$BP_DIR/peer" "$BP_DIR/sim" "$BP_DIR/sysfs" "$BP_DIR/home"
  mkdir -p "$BP_DIR/certs" "$BP_DIR/peer" "$BP_DIR/sim" "$BP_DIR/sysfs"
}

bp_make_certs() {
  local d="$BP_DIR/certs" san="IP:127.0.0.1" ip
  local key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  for ip in "$@"; do san+=",IP:$ip"; done
  (
    cd "$d"
    openssl req -x509 "${key[@]}" -keyout ca.key -out ca.pem -days 30 -subj "/CN=Velkor Demo CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    printf 'subjectAltName=%s,DNS:localhost\nbasicConstraints=CA:FALSE\n%s\n%s\n' \
      "$san" "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" > server.ext
    openssl req -new "${key[@]}" -keyout server.key -out server.csr -subj "/CN=127.0.0.1"
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial "$(date +%s%N)" -days 30 \
      -out server.pem -extfile server.ext
  ) > "$d/openssl.log" 2>&1 || bp_die "openssl failed, see $d/openssl.log"
  chmod 600 "$d"/*.key
}

# Waits up to 30 s for a line starting with WORD in FILE and prints the rest of it.
bp_wait_line() {
  local file="$1" word="$2" pid="$3" line
  for _ in $(seq 300); do
    line="$(grep -m1 "^$word " "$file" 2>/dev/null || true)"
    if [ -n "$line" ]; then
      echo "${line#"$word "}"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

bp_start_peer() {
  local passcode="$1" ward="${2:-}" d="$BP_DIR/peer" routes="" path
  # The service's time, the keep-alive (posted, answered without a body), monitoring items, events
  # and the ward lists.
  routes='{"method":"GET","path":"/wsDev/api/Device/GetCurrentTimeUTC","content_type":"text/plain","epoch_offset_s":0}'
  routes+=',{"method":"POST","path":"/wsDev/api/Device/Ping","status":200,"body":""}'
  routes+=',{"method":"POST","path":"/wsDev/api/MonitoringItem","status":200,"body":"{}"}'
  for path in bluetooth alert repositioning nurseact; do
    routes+=',{"method":"POST","path":"/wsDev/api/EventActions/'$path'","status":200,"body":"{}"}'
  done
  if [ -n "$ward" ]; then
    cp "$ward" "$d/ward.json" || bp_die "no ward file $ward"
  else
    for path in Patient Staff Room Department Medication; do
      routes+=',{"method":"GET","path":"/wsDev/api/'$path'","status":200,"body":"[]"}'
    done
  fi
  echo '{"routes":['"$routes"']}' > "$d/script.json"
  printf '{"base":"/wsDev/","pass_code":"%s","device_id":"demo-bed-0001","device_name":"DemoBed",' "$passcode" > "$d/registration.json"
  printf '"device_password":"%s","expires_in":86400,"epoch":0}\n' "$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')" >> "$d/registration.json"
  "$BP_PYTHON" "$BP_ROOT_DIR/tests/peers/hospital_peer.py" --cert "$BP_DIR/certs/server.pem" \
    --key "$BP_DIR/certs/server.key" --dir "$d" > "$d/stdout.log" 2> "$d/stderr.log" &
  BP_PEER_PID=$!
  local port
  port="$(bp_wait_line "$d/stdout.log" READY "$BP_PEER_PID")" || bp_die "hospital service did not start, see $d/stderr.log"
  BP_BASE_ADDRESS="https://127.0.0.1:$port/wsDev/"
}

bp_start_sim() {
  local plan="$1" d="$BP_DIR/sim"
  BP_SIM_LINK="$d/ttyBED"
  "$BP_PYTHON" "$BP_ROOT_DIR/tests/peers/bedboard_sim.py" --link "$BP_SIM_LINK" --no-control \
    --patient "$plan" > "$d/stdout.log" 2> "$d/stderr.log" &
  BP_SIM_PID=$!
  bp_wait_line "$d/stdout.log" SLAVE "$BP_SIM_PID" > /dev/null || bp_die "simulator did not start, see $d/stderr.log"
}

bp_make_sysfs() {
  local pin
  mkdir -p "$BP_DIR/sysfs/gpio" "$BP_DIR/sysfs/backlight/rpi_backlight"
  : > "$BP_DIR/sysfs/gpio/export"
  : > "$BP_DIR/sysfs/gpio/unexport"
  for pin in 4 9 18 25; do
    mkdir -p "$BP_DIR/sysfs/gpio/gpio$pin"
    echo in > "$BP_DIR/sysfs/gpio/gpio$pin/direction"
    echo 0 > "$BP_DIR/sysfs/gpio/gpio$pin/value"
  done
  echo 0 > "$BP_DIR/sysfs/backlight/rpi_backlight/bl_power"
  echo 255 > "$BP_DIR/sysfs/backlight/rpi_backlight/brightness"
}

bp_export_env() {
  local h="$BP_DIR/home"
  mkdir -p "$h/.config" "$h/.local/share" "$h/.cache" "$h/Documents" "$h/runtime"
  chmod 700 "$h/runtime"
  export HOME="$h" XDG_CONFIG_HOME="$h/.config" XDG_DATA_HOME="$h/.local/share" XDG_CACHE_HOME="$h/.cache"
  export XDG_DOCUMENTS_DIR="$h/Documents" XDG_RUNTIME_DIR="$h/runtime"
  export VELKOR_GPIO_ROOT="$BP_DIR/sysfs/gpio" VELKOR_BACKLIGHT_ROOT="$BP_DIR/sysfs/backlight/rpi_backlight"
  export VELKOR_EXTRA_CA_CERTS="$BP_DIR/certs/ca.pem"
  unset QT_LOGGING_RULES QT_IM_MODULE
}

bp_preset() {
  local ini="$BP_DIR/home/.config/Velkor/Velkor.ini" pair
  mkdir -p "$(dirname "$ini")"
  "$BP_PYTHON" - "$ini" "$@" <<'EOF'
import configparser, sys
ini = configparser.ConfigParser(interpolation=None, delimiters=("=",))
ini.optionxform = str
ini.read(sys.argv[1])
for pair in sys.argv[2:]:
    key, _, value = pair.partition("=")
    group, _, name = key.rpartition("/")
    group = group or "General"
    if not ini.has_section(group):
        ini.add_section(group)
    ini.set(group, name, value)
with open(sys.argv[1], "w") as f:
    ini.write(f, space_around_delimiters=False)
EOF
}

bp_stop_peers() {
  local pid
  for pid in "${BP_SIM_PID:-}" "${BP_PEER_PID:-}"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  BP_SIM_PID=""
  BP_PEER_PID=""
}
