#!/usr/bin/env bash
# Simulated cameras of one installation on this machine (three unless
# MULTICAM_CAMERAS says otherwise), each in its own network namespace with its
# own address, broker, store, business server, system service, web server and
# net-push forwarder on the camera's fixed ports. The namespaces
# hang on one bridge, which lives in a namespace of its own, so the host's
# network is left alone.
#
#   scripts/multicam.sh up          start them all (returns once they answer)
#   scripts/multicam.sh down        stop everything, remove the namespaces
#   scripts/multicam.sh stop N      stop camera N's processes (address stays)
#   scripts/multicam.sh start N     start camera N again
#   scripts/multicam.sh status      which camera processes run
#   scripts/multicam.sh exec N CMD  run CMD inside camera N's namespace
#
# Camera N has the address $MULTICAM_NET.N (default 10.77.0.N); the bridge's
# namespace has $MULTICAM_NET.254. Needs root (or a user namespace with a
# private /run/netns, as the tests use). Environment: PARKCAM_BUILD_DIR (default
# build, must be built), MULTICAM_RUN_DIR (default run/multicam: logs, data,
# pid files), MULTICAM_PREFIX (namespace names, default pc-),
# MULTICAM_REPEAT_MS (forwarder repeat period, default 20000), MULTICAM_AGING_MS
# (the business servers' aging period, 40000-70000, default 70000),
# MULTICAM_CAMERAS (how many, 1-200, default 3; kept at "up" for the other
# commands), MULTICAM_SITELINK=1 (start each camera's sitelink too, its outbox
# in the camera's directory). Camera N's system service has the serial number
# SIM<N, seven digits> (SIM0000001 ...), its address and its own MAC. Each camera's
# video-service simulator runs the scenario MULTICAM_SCENARIO<N> if set, else
# MULTICAM_SCENARIO (default conf/scenario-default.txt) with platescan beside
# it; "none" runs neither (results then come only from dpctl).
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$(pwd)
BUILD=$(realpath -m "${PARKCAM_BUILD_DIR:-build}")
RUN=$(realpath -m "${MULTICAM_RUN_DIR:-run/multicam}")
P=${MULTICAM_PREFIX:-pc-}
NET=${MULTICAM_NET:-10.77.0}
REPEAT_MS=${MULTICAM_REPEAT_MS:-20000}
AGING_MS=${MULTICAM_AGING_MS:-70000}
SITELINK=${MULTICAM_SITELINK:-0}
LAN=${P}lan
# How many cameras: the count "up" used, else MULTICAM_CAMERAS, else 3.
COUNT=${MULTICAM_CAMERAS:-3}
[ ! -f "$RUN/cameras" ] || [ "${1:-}" = up ] || COUNT=$(cat "$RUN/cameras")
[[ $COUNT =~ ^[0-9]+$ ]] && [ "$COUNT" -ge 1 ] && [ "$COUNT" -le 200 ] || {
  echo "multicam: MULTICAM_CAMERAS must be 1-200" >&2; exit 2; }
mapfile -t CAMERAS < <(seq 1 "$COUNT")

ns() { echo "${P}cam$1"; }
in_ns() {  # in_ns N CMD... : CMD in camera N's network namespace
  local n=$1; shift
  nsenter --net="/run/netns/$(ns "$n")" "$@"
}

die() { echo "multicam: $*" >&2; exit 1; }

need_build() {
  local b
  for b in src/test/business_server/spotcore src/lib/webserver/webportal \
           sim/forwarder/netpush-forwarder src/platform/dpctl src/platform/watchdog \
           sim/syssvc/syssvc; do
    [ -x "$BUILD/$b" ] || die "$BUILD/$b is missing: build first (ninja -C $BUILD)"
  done
  [ "$SITELINK" != 1 ] || [ -x "$BUILD/src/sitelink/sitelink" ] ||
    die "$BUILD/src/sitelink/sitelink is missing: build first (ninja -C $BUILD sitelink)"
}

# Camera N's system service settings: the repository's, with the camera's own
# serial number, address and MAC. Made once; the service writes changes back.
system_settings() {
  local n=$1 file="$RUN/cam$1/system-service.json"
  [ -f "$file" ] && return 0
  python3 - "$TOP/conf/system-service.json" "$file" "$n" "$NET" <<'PY'
import json, sys
src, dst, n, net = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
s = json.load(open(src))
s["serial"] = "SIM%07d" % n
s["deviceip"] = "%s.%d" % (net, n)
s["mac"] = "02:00:00:00:%02x:%02x" % (n // 256, n % 256)
s["devicename"] = "parkcam-%d" % n
json.dump(s, open(dst, "w"), indent=3)
PY
}

# ---- network ----
net_up() {
  ip netns add "$LAN"
  ip -n "$LAN" link set lo up
  ip -n "$LAN" link add br0 type bridge
  ip -n "$LAN" addr add "$NET.254/24" dev br0
  ip -n "$LAN" link set br0 up
  local n
  for n in "${CAMERAS[@]}"; do
    ip netns add "$(ns "$n")"
    ip -n "$(ns "$n")" link set lo up
    ip -n "$LAN" link add "cam$n" type veth peer name eth0 netns "$(ns "$n")"
    ip -n "$LAN" link set "cam$n" master br0 up
    ip -n "$(ns "$n")" addr add "$NET.$n/24" dev eth0
    ip -n "$(ns "$n")" link set eth0 up
  done
}

net_down() {
  local n
  for n in "${CAMERAS[@]}"; do ip netns del "$(ns "$n")" 2>/dev/null || true; done
  ip netns del "$LAN" 2>/dev/null || true
}

# ---- processes ----
start_proc() {  # start_proc N NAME CMD... : background, log and pid file in the camera's dir
  local n=$1 name=$2; shift 2
  local dir="$RUN/cam$n"
  setsid nsenter --net="/run/netns/$(ns "$n")" "$@" >>"$dir/$name.log" 2>&1 </dev/null &
  echo $! >"$dir/pids/$name"
}

wait_until() {  # wait_until WHAT CMD... : polls CMD for up to 15 s
  local what=$1; shift
  for _ in $(seq 1 750); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.02
  done
  die "$what did not come up"
}

port_open() { in_ns "$1" bash -c "exec 3<>/dev/tcp/127.0.0.1/$2"; }

answering() {
  in_ns "$1" "$BUILD/src/platform/dpctl" request -t 500 BUS_REQUEST_MESSAGE \
    '{"type": "get_device_frame_status"}'
}

forwarder_settings() {  # the peers of camera N: every other camera
  local n=$1 peers="" m
  for m in "${CAMERAS[@]}"; do
    [ "$m" = "$n" ] || peers="$peers${peers:+, }\"$NET.$m\""
  done
  printf '{"self": "%s.%s", "peers": [%s], "repeat_ms": %s}\n' "$NET" "$n" "$peers" "$REPEAT_MS"
}

camera_start() {
  local n=$1
  local dir="$RUN/cam$n"
  mkdir -p "$dir/pids" "$dir/bus" "$dir/redis" "$dir/dev" "$dir/watchdog" "$dir/app/model"
  # Sparse: the LED registers at 0x201B0000 and the frame buffer at 0x84000000.
  truncate -s $((0x84400000)) "$dir/dev/mem"
  rm -rf "$dir/hisifile" && mkdir -p "$dir/hisifile" && cp -a "$TOP/web/." "$dir/hisifile/"
  { cat "$TOP/conf/mosquitto.conf"; echo "log_dest file $dir/bus/mosquitto.log"
    [ "$(id -u)" != 0 ] || echo "user root"; } >"$dir/bus/mosquitto.conf"
  forwarder_settings "$n" >"$dir/forwarder.json"
  start_proc "$n" mosquitto mosquitto -c "$dir/bus/mosquitto.conf"
  start_proc "$n" redis redis-server "$TOP/conf/redis.conf" --dir "$dir/redis" \
    --logfile "$dir/redis/redis.log"
  wait_until "camera $n bus" port_open "$n" 5291
  wait_until "camera $n store" port_open "$n" 5299
  local env=(env CAMERA_DEVICE_ROOT="$dir/dev" PARKCAM_WATCHDOG_DIR="$dir/watchdog")
  start_proc "$n" watchdog "${env[@]}" "$BUILD/src/platform/watchdog" -d "$dir/watchdog"
  video_start "$n" "${env[@]}"
  start_proc "$n" spotcore "${env[@]}" SPOTCORE_NETPUSH_CHECK_MS="$AGING_MS" bash -c "cd '$dir/app' && exec '$BUILD/src/test/business_server/spotcore'"
  wait_until "camera $n business server" answering "$n"
  # The web server asks the business server for the LED state before it
  # serves anything; unanswered, that holds it for the bus time-out.
  # The other cameras of the installation post their counts to /net_push.php:
  # webportal takes them only from trusted addresses.
  local m peers=()
  for m in "${CAMERAS[@]}"; do peers+=("$NET.$m"); done
  echo "${peers[*]}" > "$dir/trusted_addresses"
  system_settings "$n"
  start_proc "$n" syssvc "${env[@]}" "$BUILD/sim/syssvc/syssvc" -c "$dir/system-service.json"
  start_proc "$n" webportal "${env[@]}" PARKCAM_WEB_ROOT="$dir/hisifile" \
    PARKCAM_TRUSTED_FILE="$dir/trusted_addresses" "$BUILD/src/lib/webserver/webportal"
  wait_until "camera $n web server" port_open "$n" 80
  if [ "$SITELINK" = 1 ]; then
    mkdir -p "$dir/sitelink"
    start_proc "$n" sitelink "${env[@]}" PARKCAM_RUN_DIR="$dir" \
      "$BUILD/src/sitelink/sitelink" --outbox "$dir/sitelink"
  fi
  echo "camera $n up: $NET.$n (namespace $(ns "$n")), logs in $dir"
}

# The video service (it stores the parking areas before spotcore reads them)
# and platescan, unless the camera's scenario is "none".
video_start() {
  local n=$1; shift
  local dir="$RUN/cam$n" var="MULTICAM_SCENARIO$n"
  local scenario=${!var:-${MULTICAM_SCENARIO:-$TOP/conf/scenario-default.txt}}
  [ "$scenario" != none ] || return 0
  scenario=$(realpath -m "$scenario")
  local b
  for b in sim/videosvc/videosvc src/platescan/platescan; do
    [ -x "$BUILD/$b" ] || die "$BUILD/$b is missing: build first (ninja -C $BUILD)"
  done
  "$BUILD/sim/videosvc/videosvc" --scenario "$scenario" --check >/dev/null
  start_proc "$n" videosvc "$@" "$BUILD/sim/videosvc/videosvc" --scenario "$scenario" \
    --web-root "$dir/hisifile"
  wait_until "camera $n video service" port_open "$n" 5261
  start_proc "$n" platescan "$@" bash -c "cd '$dir/app' && exec '$BUILD/src/platescan/platescan'"
}

# Started once the peers listen, so that its first report reaches them.
forwarder_start() {
  local n=$1
  local dir="$RUN/cam$n"
  start_proc "$n" forwarder "$BUILD/sim/forwarder/netpush-forwarder" "$dir/forwarder.json"
}

# A process that ended but is not yet reaped by its new parent counts as gone.
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

camera_stop() {
  local n=$1 name pid
  local dir="$RUN/cam$n"
  [ -d "$dir/pids" ] || return 0
  # Reverse order of start; each pid is a process this script started.
  for name in forwarder sitelink webportal syssvc spotcore platescan videosvc watchdog redis \
      mosquitto; do
    [ -f "$dir/pids/$name" ] || continue
    pid=$(cat "$dir/pids/$name")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 250); do alive "$pid" || break; sleep 0.02; done
    if alive "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
    rm -f "$dir/pids/$name"
  done
}

status() {
  local n dir name pid
  for n in "${CAMERAS[@]}"; do
    dir="$RUN/cam$n"
    printf 'camera %s (%s.%s):' "$n" "$NET" "$n"
    for name in mosquitto redis watchdog videosvc platescan spotcore syssvc webportal sitelink \
        forwarder; do
      pid=$(cat "$dir/pids/$name" 2>/dev/null || true)
      if [ -n "$pid" ] && alive "$pid"; then printf ' %s' "$name"; fi
    done
    echo
  done
}

case "${1:-}" in
  up)
    need_build
    [ ! -e "/run/netns/$LAN" ] || die "already up (scripts/multicam.sh down first)"
    mkdir -p "$RUN"
    echo "$COUNT" >"$RUN/cameras"
    net_up
    for n in "${CAMERAS[@]}"; do camera_start "$n"; done
    for n in "${CAMERAS[@]}"; do forwarder_start "$n"; done
    echo "$COUNT camera(s) up; the totals of camera 1, for example:"
    echo "  scripts/multicam.sh exec 1 $BUILD/src/platform/dpctl request BUS_REQUEST_MESSAGE '{\"type\": \"get_net_status\"}'"
    ;;
  down)
    for n in "${CAMERAS[@]}"; do camera_stop "$n"; done
    net_down
    rm -f "$RUN/cameras"
    ;;
  stop) [ -n "${2:-}" ] || die "stop N"; camera_stop "$2" ;;
  start) [ -n "${2:-}" ] || die "start N"; need_build; camera_start "$2"; forwarder_start "$2" ;;
  status) status ;;
  exec) [ -n "${2:-}" ] || die "exec N CMD..."; n=$2; shift 2; in_ns "$n" "$@" ;;
  *) sed -n '2,/^set /p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
