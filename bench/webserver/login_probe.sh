#!/usr/bin/env bash
# How fast one address can guess passwords: in a private network namespace with
# the real broker and the system service simulator, WEBPORTAL serves DOC_ROOT
# on port 80 and eight clients of one address post wrong passwords to
# /logincheck.php, each one at a time, for SECONDS (default 10). Prints the
# failed logins answered and the guesses per second.
#   bench/webserver/login_probe.sh build/src/lib/webserver/webportal build/sim/syssvc/syssvc web [SECONDS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${PARKCAM_IN_NETNS:-}" != 1 ]; then
  exec "$src/scripts/in-netns.sh" "$0" "$(realpath "$1")" "$(realpath "$2")" "$(realpath "$3")" \
    "${4:-10}"
fi
bin=$1
syssvc=$2
root=$3
seconds=$4
run=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$run"' EXIT
{ cat "$src/conf/mosquitto.conf"; echo "log_dest file $run/mosquitto.log";
  [ "$(id -u)" = 0 ] && echo "user root"; } >"$run/mosquitto.conf"
mosquitto -c "$run/mosquitto.conf" >/dev/null 2>&1 &
echo '{"user":"admin","password":"right","devicename":"cam","deviceip":"10.0.0.5"}' \
  >"$run/syssvc.json"
"$syssvc" -c "$run/syssvc.json" >"$run/syssvc.log" 2>&1 &
PARKCAM_WEB_ROOT=$root PARKCAM_WEB_PORT=80 PARKCAM_WATCHDOG_DIR=$run \
  PARKCAM_TRUSTED_FILE=$run/trusted "$bin" >"$run/web.log" 2>&1 &
for _ in $(seq 100); do
  curl -s -o /dev/null http://127.0.0.1/html/css/style.css && break
  sleep 0.1
done
for _ in $(seq 100); do
  curl -s -d '{"user":"admin","password":"right"}' http://127.0.0.1/logincheck.php |
    grep -q '"status":200' && break
  sleep 0.1
done
# Eight clients of the one address at once (as many as may wait on the bus).
guess() {
  local n=0
  while [ $SECONDS -lt $end ]; do
    curl -s -o /dev/null --max-time 20 -d '{"user":"admin","password":"guess'$n'"}' \
      http://127.0.0.1/logincheck.php
    n=$((n + 1))
  done
  echo $n >"$run/count$1"
}
end=$((SECONDS + seconds))
pids=()
for i in 1 2 3 4 5 6 7 8; do guess $i & pids+=($!); done
wait "${pids[@]}"
n=$(cat "$run"/count* | paste -sd+ | bc)
echo "failed logins answered in ${seconds} s: $n ($((n / seconds)) per second)"
