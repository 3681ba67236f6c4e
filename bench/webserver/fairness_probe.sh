#!/usr/bin/env bash
# One address's floods against a second address's service, and webportal's
# memory under a websocket that never reads: in a private network namespace
# with the real broker and the system service simulator (for the login the
# websockets need), WEBPORTAL serves DOC_ROOT on port 80 and
# fairness_probe.py runs each mode for SECS seconds (default 40); FAIRNESS_MODES
# picks some of the modes.
#   bench/webserver/fairness_probe.sh build/src/lib/webserver/webportal web [SECS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${PARKCAM_IN_NETNS:-}" != 1 ]; then
  exec "$src/scripts/in-netns.sh" "$0" "$(realpath "$1")" "$(realpath "$2")" "${3:-40}"
fi
bin=$1
root=$2
secs=$3
syssvc=${PARKCAM_SYSSVC:-$(dirname "$bin")/../../../sim/syssvc/syssvc}
run=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$run"' EXIT
{ cat "$src/conf/mosquitto.conf"; echo "log_dest file $run/mosquitto.log";
  [ "$(id -u)" = 0 ] && echo "user root"; } >"$run/mosquitto.conf"
mosquitto -c "$run/mosquitto.conf" >/dev/null 2>&1 &
printf '{"user":"bench","password":"bench pw"}' >"$run/system-service.json"
"$syssvc" -c "$run/system-service.json" >"$run/syssvc.log" 2>&1 &
start_web() {
  PARKCAM_WEB_ROOT=$root PARKCAM_WEB_PORT=80 PARKCAM_WATCHDOG_DIR=$run "$bin" >"$run/web.log" 2>&1 &
  web=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null http://127.0.0.1/html/css/style.css && break
    sleep 0.1
  done
}
login() {
  local cookie=""
  for _ in $(seq 50); do
    cookie=$(curl -s -D - -o /dev/null -X POST -d '{"user":"bench","password":"bench pw"}' \
      http://127.0.0.1/logincheck.php | grep -o 'korvane_parking=[-0-9]*' || true)
    [ -n "$cookie" ] && break
    sleep 0.2
  done
  echo "$cookie"
}
# A fresh webportal for each mode: one flood's leftovers do not weigh on the next.
for mode in ${FAIRNESS_MODES:-trickle idle linger idle-ws deaf-ws}; do
  start_web
  cookie=$(login)
  d=$secs
  [ "$mode" = deaf-ws ] && d=7
  python3 "$src/bench/webserver/fairness_probe.py" --mode "$mode" --duration "$d" \
    --cookie "$cookie" --pid "$web" 80 || true
  kill "$web"; wait "$web" 2>/dev/null || true
done
