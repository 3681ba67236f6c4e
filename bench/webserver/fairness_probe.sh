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
. "$src/bench/webserver/probe_env.sh"
start_broker
start_syssvc "$syssvc"
start_web() { start_webportal "$bin" "$root"; }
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
