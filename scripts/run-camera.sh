#!/usr/bin/env bash
# Brings up the simulated camera in the foreground: the message bus broker, the
# key-value store and every process of the camera, with all logs and data under
# one run directory (default ./run). The video-service simulator runs a
# scenario (default conf/scenario-default.txt, looping for ever). Ctrl-C stops
# everything this script started.
#
# A process that ends is started again after a pause (1 s, doubled after each
# further end up to 30 s; back to 1 s once a run lasted a minute), and the end
# is reported ("NAME exited (status N); restarting in S s"). Each log is
# capped at PARKCAM_LOG_MAX_BYTES (default 1 MiB): the older lines move to
# NAME.log.1 .. NAME.log.3.
#
# The camera's video is served over RTSP by rtspcam at rtsp://<address>:8557/h264
# (and /h264sub), listening on every address.
#
#   scripts/run-camera.sh [--scenario FILE | --random SEED] [--speed X]
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$(pwd)

usage() {
  echo "usage: scripts/run-camera.sh [--scenario FILE | --random SEED] [--speed X]" >&2
  exit 2
}
SCENARIO=(--scenario "$TOP/conf/scenario-default.txt")
SPEED=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) [ $# -ge 2 ] || usage; SCENARIO=(--scenario "$(realpath -m "$2")"); shift 2 ;;
    --random) [ $# -ge 2 ] || usage; SCENARIO=(--random "$2"); shift 2 ;;
    --speed) [ $# -ge 2 ] || usage; SPEED=(--speed "$2"); shift 2 ;;
    *) usage ;;
  esac
done
scripts/install-deps.sh
BUILD=${PARKCAM_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja >/dev/null
ninja -C "$BUILD" -j"$(nproc)"

RUN=$(realpath -m "${PARKCAM_RUN_DIR:-run}")
mkdir -p "$RUN/redis" "$RUN/dev" "$RUN/watchdog"
export CAMERA_DEVICE_ROOT="$RUN/dev"
export PARKCAM_WATCHDOG_DIR="$RUN/watchdog"

LOG_CAP=${PARKCAM_LOG_MAX_BYTES:-1048576}
export KXLOG_MAX_BYTES=$LOG_CAP
# The programs that log only through the platform logger (which rotates its
# file itself); the output of the others (videosvc prints its results) passes
# through capped().
KX_PROGRAMS=" watchdog platescan spotcore syssvc webportal "

pids=()
stop() {
  trap - INT TERM EXIT
  echo "stopping..."
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  exit 0
}
trap stop INT TERM EXIT

# mawk reads a pipe in blocks: lines would reach the log late.
AWK=(awk)
if awk -W version 2>/dev/null | grep -q mawk; then AWK=(awk -W interactive); fi
# capped FILE: appends its input to FILE, rotated as the platform logger does.
capped() {
  LC_ALL=C "${AWK[@]}" -v f="$1" -v cap="$LOG_CAP" '
    function mv(a, b) { system("mv -f \"" a "\" \"" b "\" 2>/dev/null") }
    BEGIN { n = 0; while ((getline line < f) > 0) n += length(line) + 1; close(f) }
    { len = length($0) + 1
      if (n > 0 && n + len > cap) {
        close(f); mv(f ".2", f ".3"); mv(f ".1", f ".2"); mv(f, f ".1"); n = 0
      }
      print >> f; fflush(f); n += len }'
}

# launch NAME command...: one run in the background; its pid in $child.
launch() {
  local name=$1; shift
  if [[ $KX_PROGRAMS == *" $name "* ]]; then
    # What does not go through the logger (a crash message) lands in NAME.out.
    KXLOG_FILE="$RUN/$name.log" "$@" >>"$RUN/$name.out" 2>&1 &
  else
    "$@" > >(capped "$RUN/$name.log") 2>&1 &
  fi
  child=$!
}

# adopted PROGRAM: spotcore's daily restart of the recognition starts its own
# ./platescan and ./watchdog from $APP; such a one is watched, not doubled.
adopted() {
  local pid
  for pid in $(pgrep -x "$1"); do
    [ "$(readlink "/proc/$pid/cwd")" = "$(realpath "$APP")" ] || continue
    echo "$1 runs again (pid $pid, started by spotcore); watching it"
    while kill -0 "$pid" 2>/dev/null; do sleep 1 & child=$!; wait "$child" || true; done
    return 0
  done
  return 1
}

# supervise NAME command...: runs the command again whenever it ends, until
# this subshell gets SIGTERM (from stop) or SIGINT (Ctrl-C reaches the whole
# process group), which end the command too: a command that ignores SIGINT
# must not outlive its supervisor.
supervise() {
  local name=$1; shift
  local delay=1 since rc
  child=
  trap 'trap - TERM INT; [ -z "$child" ] || kill "$child" 2>/dev/null; wait; exit 0' TERM INT
  while :; do
    since=$SECONDS
    launch "$name" "$@"
    rc=0
    wait "$child" || rc=$?
    [ $((SECONDS - since)) -lt 60 ] || delay=1
    echo "$name exited (status $rc); restarting in $delay s" | tee -a "$RUN/supervisor.log"
    sleep "$delay" & child=$!
    wait "$child" || true
    delay=$((delay * 2 > 30 ? 30 : delay * 2))
    if [ "$name" = platescan ] || [ "$name" = watchdog ]; then
      # spotcore starts its own a second after it ended them
      sleep 2 & child=$!
      wait "$child" || true
      while adopted "$name"; do :; done
    fi
  done
}

start() {  # start NAME command... : runs supervised in the background, log in $RUN/NAME.log
  local name=$1; shift
  supervise "$name" "$@" &
  pids+=($!)
  echo "started $name (supervisor pid $!), log $RUN/$name.log"
}

wait_port() {
  for _ in $(seq 1 500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.02
  done
  echo "port $1 did not open" >&2
  return 1
}

for port in 5291 5299 8557; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "port $port is already in use: is another camera running?" >&2
    exit 1
  fi
done

# As root (also root of a user namespace) mosquitto keeps its user: it cannot
# always drop to its own.
{ cat conf/mosquitto.conf; echo "log_dest stdout"
  [ "$(id -u)" != 0 ] || echo "user root"; } >"$RUN/mosquitto.conf"
start mosquitto mosquitto -c "$RUN/mosquitto.conf"
start redis redis-server conf/redis.conf --dir "$RUN/redis" --logfile ""
wait_port 5291
wait_port 5299

BIN=$(realpath "$BUILD")

# The flash device and the device record that firmware uploads are checked against.
[ -f "$CAMERA_DEVICE_ROOT/kx_nand" ] || "$BIN/sim/flash/flashsim" nand
[ -f "$CAMERA_DEVICE_ROOT/hw_status" ] || "$BIN/sim/flash/flashsim" hwstatus \
  --product-id 0x3518e001 --version1 1 --version2 0 --version3 0

# The installation directory of the camera: the business server restarts
# ./platescan, ./cpulimit and ./watchdog from here, and platescan loads ./model.
APP="$RUN/app"
mkdir -p "$APP/model"
ln -sf "$BIN/src/platescan/platescan" "$APP/platescan"
ln -sf "$BIN/src/platform/watchdog" "$APP/watchdog"
ln -sf "$(command -v cpulimit)" "$APP/cpulimit"
# The daily restart runs "killall NAME": on a workstation it must end only this
# camera's programs (those started from $APP), not every process of that name.
mkdir -p "$RUN/bin"
cat >"$RUN/bin/killall" <<'KILLALL'
#!/usr/bin/env bash
here=$(pwd -P)
for pid in $(pgrep -x "$1"); do
  [ "$(readlink "/proc/$pid/cwd")" = "$here" ] && kill "$pid"
done
exit 0
KILLALL
chmod +x "$RUN/bin/killall"

# The web server's document root: the pages, and the pictures the video
# service writes into its folder "snap".
WEB_ROOT="$RUN/hisifile"
rm -rf "$WEB_ROOT" && mkdir -p "$WEB_ROOT" && cp -a web/. "$WEB_ROOT/"

# A bad scenario is reported here, before anything starts.
"$BIN/sim/videosvc/videosvc" "${SCENARIO[@]}" --check >/dev/null

start watchdog bash -c "cd '$APP' && exec ./watchdog -d '$RUN/watchdog'"
# The video service stores the parking areas (read by spotcore at its start)
# before it opens the frame link on 127.0.0.1:5261.
start videosvc "$BIN/sim/videosvc/videosvc" "${SCENARIO[@]}" "${SPEED[@]}" --web-root "$WEB_ROOT"
wait_port 5261
# The video stream of the live picture videosvc paints (every address, port 8557).
start rtspcam "$BIN/sim/rtsp/rtspcam"
wait_port 8557
start platescan bash -c "cd '$APP' && exec ./platescan"

# The far ends of the UARTs: the simulators create the pty pairs and link
# $CAMERA_DEVICE_ROOT/ttyAMA1 (beacon module) and ttyAMA2 (RS-485 guidance screen).
start guidescreen "$BIN/sim/guidescreen/guidescreen-sim"
start beacon "$BIN/sim/beacon/beacon-sim"
for d in ttyAMA1 ttyAMA2; do
  for _ in $(seq 250); do [ -e "$CAMERA_DEVICE_ROOT/$d" ] && break; sleep 0.02; done
done
start spotcore bash -c "cd '$APP' && PATH='$RUN/bin':\$PATH exec '$BIN/src/test/business_server/spotcore'"

# The web server: pages installed into its document root, the system service
# (logins, network and time settings) simulated beside it.
# The service writes changed settings back: it works on a copy in the run directory.
[ -f "$RUN/system-service.json" ] || cp conf/system-service.json "$RUN/system-service.json"
start syssvc "$BIN/sim/syssvc/syssvc" -c "$RUN/system-service.json"
WEB_PORT=${PARKCAM_WEB_PORT:-80}
start webportal env PARKCAM_WEB_ROOT="$WEB_ROOT" PARKCAM_WEB_PORT="$WEB_PORT" \
  "$BIN/src/lib/webserver/webportal"
wait_port "$WEB_PORT"

LOGIN=$(python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); print(s["user"], s["password"])' \
  "$RUN/system-service.json")
echo "simulated camera up: bus 127.0.0.1:5291, store 127.0.0.1:5299, run dir $RUN"
echo "web pages: http://127.0.0.1:$WEB_PORT/  user ${LOGIN%% *}  password ${LOGIN#* }"
echo "          (set in $RUN/system-service.json, copied from conf/system-service.json)"
echo "video stream: rtsp://127.0.0.1:8557/h264 (960x540), sub-stream rtsp://127.0.0.1:8557/h264sub (480x270)"
echo "scenario: ${SCENARIO[*]}; results in $RUN/videosvc.log, pictures in $WEB_ROOT/snap"
echo "LED register: word at 0x201B03FC of $CAMERA_DEVICE_ROOT/mem; guidance screen: $RUN/guidescreen.log"
echo "watch the bus:  mosquitto_sub -V 5 -t 'dp/#' -v"
echo "press Ctrl-C to stop"
wait
