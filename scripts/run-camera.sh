#!/usr/bin/env bash
# Brings up the simulated camera in the foreground: the message bus broker, the
# key-value store and every process built so far, with all logs and data under
# one run directory (default ./run). Ctrl-C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$(pwd)
scripts/install-deps.sh
BUILD=${PARKCAM_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja >/dev/null
ninja -C "$BUILD" -j"$(nproc)"

RUN=$(realpath -m "${PARKCAM_RUN_DIR:-run}")
mkdir -p "$RUN/redis" "$RUN/dev" "$RUN/watchdog"
export CAMERA_DEVICE_ROOT="$RUN/dev"
export PARKCAM_WATCHDOG_DIR="$RUN/watchdog"

pids=()
stop() {
  trap - INT TERM EXIT
  echo "stopping..."
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop INT TERM EXIT

start() {  # start NAME command... : runs in the background, log in $RUN/NAME.log
  local name=$1; shift
  "$@" >>"$RUN/$name.log" 2>&1 &
  pids+=($!)
  echo "started $name (pid $!), log $RUN/$name.log"
}

wait_port() {
  for _ in $(seq 1 500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.02
  done
  echo "port $1 did not open" >&2
  return 1
}

for port in 5291 5299; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "port $port is already in use: is another camera running?" >&2
    exit 1
  fi
done

{ cat conf/mosquitto.conf; echo "log_dest file $RUN/mosquitto.log"; } >"$RUN/mosquitto.conf"
start mosquitto mosquitto -c "$RUN/mosquitto.conf"
start redis redis-server conf/redis.conf --dir "$RUN/redis" --logfile "$RUN/redis.log"
wait_port 5291
wait_port 5299

# The installation directory of the camera: the business server restarts
# ./platescan, ./cpulimit and ./watchdog from here, and platescan loads ./model.
APP="$RUN/app"
mkdir -p "$APP/model"
BIN=$(realpath "$BUILD")
ln -sf "$BIN/src/platescan/platescan" "$APP/platescan"
ln -sf "$BIN/src/platform/watchdog" "$APP/watchdog"
ln -sf "$(command -v cpulimit)" "$APP/cpulimit"

start watchdog bash -c "cd '$APP' && exec ./watchdog -d '$RUN/watchdog'"
start framesrv "$BIN/sim/framesrv/framesrv"
wait_port 5261
start platescan bash -c "cd '$APP' && exec ./platescan"

echo "simulated camera up: bus 127.0.0.1:5291, store 127.0.0.1:5299, run dir $RUN"
echo "watch the bus:  mosquitto_sub -V 5 -t 'dp/#' -v"
echo "press Ctrl-C to stop"
wait -n "${pids[@]}" || true
echo "a process ended; see the logs in $RUN"
