#!/usr/bin/env bash
# Instructions webportal spends per request, by callgrind: the process runs
# under valgrind in a private network namespace with the real broker, serves
# COUNT requests of one kind over keep-alive (static file) or one connection
# each (poll), and the instructions of a run without requests are subtracted.
#   bench/webserver/callgrind_requests.sh WEBPORTAL DOC_ROOT [COUNT]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${PARKCAM_IN_NETNS:-}" != 1 ]; then
  exec "$src/scripts/in-netns.sh" "$0" "$(realpath "$1")" "$(realpath "$2")" "${3:-500}"
fi
bin=$1
root=$2
count=$3
run=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$run"' EXIT
{ cat "$src/conf/mosquitto.conf"; echo "log_dest file $run/mosquitto.log";
  [ "$(id -u)" = 0 ] && echo "user root"; } >"$run/mosquitto.conf"
mosquitto -c "$run/mosquitto.conf" >/dev/null 2>&1 &

# Instructions of one webportal life: start, N requests of `kind`, stop.
measure() {
  local kind=$1 n=$2
  local out=$run/cg.$kind.$n
  KXLOG_LEVEL=${KXLOG_LEVEL:-1} PARKCAM_WEB_ROOT=$root PARKCAM_WEB_PORT=80 PARKCAM_WATCHDOG_DIR=$run \
    valgrind --tool=callgrind --callgrind-out-file="$out" "$bin" >"$run/web.log" 2>&1 &
  local pid=$!
  for _ in $(seq 300); do
    curl -s -o /dev/null http://127.0.0.1/html/css/style.css && break
    sleep 0.2
  done
  if [ "$n" -gt 0 ]; then
    local urls=()
    for _ in $(seq "$n"); do
      if [ "$kind" = static ]; then
        urls+=(http://127.0.0.1/html/css/style.css)
      else
        urls+=(-d '{"plateIndex":1}' http://127.0.0.1/get_plate_result_poll.php --next)
      fi
    done
    curl -s "${urls[@]}" >/dev/null 2>&1 || true
  fi
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",","",$1); print $1}'
}
for kind in static; do
  base=$(measure "$kind" 0)
  with=$(measure "$kind" "$count")
  echo "$kind: $(( (with - base) / count )) instructions per request ($count requests)"
done
