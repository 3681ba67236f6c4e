#!/usr/bin/env bash
# Idle cost of spotcore, platescan and webportal beside the mosquitto broker, in one run:
# CPU share of one core and wake-ups per second (times a thread was put on a
# CPU, summed over the process's threads, from /proc/PID/task/*/schedstat).
#
#   bench/idle/idle_bench.sh BUILD [SECONDS [OTHER_BUILD]]
#
# BUILD (and OTHER_BUILD, e.g. an older build of the same tree, measured in the
# same run after it) must hold spotcore, platescan, webportal and the simulators. Runs in a
# private network namespace of its own (the camera's fixed ports are used).
set -euo pipefail
if [ "${PARKCAM_IN_NETNS:-}" != 1 ]; then
  exec "$(dirname "$0")/../../scripts/in-netns.sh" "$0" "$@"
fi
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(realpath "${1:?build directory}")
SECONDS_WINDOW=${2:-30}
OTHER=${3:+$(realpath "$3")}
RUN=$(mktemp -d /tmp/idle-bench.XXXXXX)
mkdir -p "$RUN/redis" "$RUN/dev" "$RUN/watchdog" "$RUN/app/model"
export CAMERA_DEVICE_ROOT="$RUN/dev" PARKCAM_WATCHDOG_DIR="$RUN/watchdog" KXLOG_LEVEL=${KXLOG_LEVEL:-1}

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$RUN"
}
trap cleanup EXIT
start() {  # start NAME command...: background, log in $RUN/NAME.log; pid in $last
  local name=$1; shift
  "$@" >>"$RUN/$name.log" 2>&1 &
  last=$!
  pids+=("$last")
}
wait_port() {
  for _ in $(seq 1 500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.02
  done
  echo "port $1 did not open" >&2
  return 1
}

# "ns-on-cpu timeslices" summed over the threads of a process.
sample() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1; n += $3} END {print ns + 0, n + 0}'
}

{
  cat "$TOP/conf/mosquitto.conf"
  echo "log_dest file $RUN/mosquitto.log"
  # As root (in the namespace) mosquitto would drop to a user it cannot become there.
  if [ "$(id -u)" = 0 ]; then echo "user root"; fi
} >"$RUN/mosquitto.conf"
start mosquitto mosquitto -c "$RUN/mosquitto.conf"; mosq=$last
start redis redis-server "$TOP/conf/redis.conf" --dir "$RUN/redis" --logfile "$RUN/redis.log"
wait_port 5291
wait_port 5299
# Idle: the frame server sends no frames (one an hour).
start framesrv "$BUILD/sim/framesrv/framesrv" --interval-ms 3600000
wait_port 5261
start guidescreen "$BUILD/sim/guidescreen/guidescreen-sim"
start beacon "$BUILD/sim/beacon/beacon-sim"
for d in ttyAMA1 ttyAMA2; do
  for _ in $(seq 250); do [ -e "$CAMERA_DEVICE_ROOT/$d" ] && break; sleep 0.02; done
done

printf '%-34s %12s %14s\n' "process (build)" "CPU (%)" "wake-ups/s"
measure() {  # measure LABEL BUILD_DIR
  local label=$1 dir=$2
  start "spotcore-$label" bash -c "cd '$RUN/app' && exec '$dir/src/test/business_server/spotcore'"
  local spot=$last
  start "platescan-$label" bash -c "cd '$RUN/app' && exec '$dir/src/platescan/platescan'"
  local plate=$last
  start "webportal-$label" env PARKCAM_WEB_PORT=8080 PARKCAM_WEB_ROOT="$TOP/web/html" \
    "$dir/src/lib/webserver/webportal"
  local web=$last
  sleep 3  # start-up work done
  local names=(mosquitto "spotcore ($label)" "platescan ($label)" "webportal ($label)")
  local procs=("$mosq" "$spot" "$plate" "$web")
  local before=() after=()
  for p in "${procs[@]}"; do before+=("$(sample "$p")"); done
  local t0 t1
  t0=$(date +%s%N)
  sleep "$SECONDS_WINDOW"
  for p in "${procs[@]}"; do after+=("$(sample "$p")"); done
  t1=$(date +%s%N)
  for i in 0 1 2 3; do
    read -r ns0 n0 <<<"${before[$i]}"
    read -r ns1 n1 <<<"${after[$i]}"
    awk -v l="${names[$i]}" -v dns=$((ns1 - ns0)) -v dn=$((n1 - n0)) -v dt=$((t1 - t0)) \
      'BEGIN {printf "%-34s %12.4f %14.1f\n", l, 100 * dns / dt, dn / (dt / 1e9)}'
  done
  kill "$spot" "$plate" "$web"
  wait "$spot" "$plate" "$web" 2>/dev/null || true
}
measure this "$BUILD"
[ -n "$OTHER" ] && measure other "$OTHER"
exit 0
