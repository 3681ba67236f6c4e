#!/usr/bin/env bash
# Load driver: requests per second of webportal beside lighttpd, and the
# RSS of webportal idle and under load. Runs in a private network namespace
# (port 80 free); builds nothing: give the build directory.
#
#   bench/webserver/wrk_bench.sh [BUILD_DIR] [SECONDS] [CONNECTIONS] [ROUNDS]
#
# Each comparison runs ROUNDS times (default 3), the two servers one after the
# other in each round; the medians are printed after the rounds.
# Two comparisons, each in the same run:
#  - "/get_plate_result_poll.php" (a JSON reply of about 3 KB; webportal closes
#    the connection after each reply) against lighttpd serving a file of the
#    same size, one request per connection, both driven by http_close_load;
#  - a static file of the same size from both servers over keep-alive (wrk).
set -euo pipefail
TOP=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${PARKCAM_IN_NETNS:-}" != 1 ]; then
  exec "$TOP/scripts/in-netns.sh" "$0" "$@"
fi
BUILD=$(realpath "${1:-$TOP/build}")
SECS=${2:-5}
CONNS=${3:-16}
ROUNDS=${4:-3}
RUN=$(mktemp -d /tmp/parkcam-wrk-XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$RUN"; }
trap cleanup EXIT

wait_port() {
  for _ in $(seq 1 500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.02
  done
  echo "port $1 did not open" >&2
  return 1
}
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
hwm_kb() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }
rps() { awk '/^Requests\/sec/ {print int($2)}'; }

{ cat "$TOP/conf/mosquitto.conf"; echo "log_dest file $RUN/mosquitto.log"; echo "user root"; } >"$RUN/mosquitto.conf"
mosquitto -c "$RUN/mosquitto.conf" >/dev/null 2>&1 & pids+=($!)
wait_port 5291
printf '{"user":"bench","password":"bench pw"}' >"$RUN/system-service.json"
"$BUILD/sim/syssvc/syssvc" -c "$RUN/system-service.json" >"$RUN/syssvc.log" 2>&1 & pids+=($!)

mkdir -p "$RUN/root" "$RUN/lighttpd"
cp -a "$TOP/web/." "$RUN/root/"
# The requests below name the camera "camera".
KXLOG_LEVEL=3 KXLOG_FILE="$RUN/webportal.log" PARKCAM_WEB_ROOT="$RUN/root" PARKCAM_WEB_PORT=80 \
  PARKCAM_HOST_NAMES=camera \
  PARKCAM_WATCHDOG_DIR="$RUN/watchdog" "$BUILD/src/lib/webserver/webportal" & WEB=$!
pids+=($WEB)
wait_port 80
cookie=""
for _ in $(seq 1 200); do
  cookie=$(curl -s -D - -o /dev/null -X POST -d '{"user":"bench","password":"bench pw"}' \
    http://127.0.0.1/logincheck.php | grep -o 'korvane_parking=[-0-9]*' || true)
  [ -n "$cookie" ] && break
  sleep 0.05
done
[ -n "$cookie" ] || { echo "login failed" >&2; exit 1; }

# The poll reply for a client that has seen nothing, and files of its size.
poll_size=$(python3 - "$cookie" <<'PY'
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", 80)
c.request("POST", "/get_plate_result_poll.php", '{"plate_index":0}', {"Cookie": sys.argv[1]})
print(len(c.getresponse().read()))
PY
)
printf '%*s' "$poll_size" '' | tr ' ' 'x' >"$RUN/root/same.txt"
cp "$RUN/root/same.txt" "$RUN/lighttpd/same.txt"
cat >"$RUN/lighttpd.conf" <<CONF
server.document-root = "$RUN/lighttpd"
server.port = 8080
server.bind = "127.0.0.1"
server.errorlog = "$RUN/lighttpd.err"
server.max-connections = 1024
mimetype.assign = (".txt" => "text/plain")
CONF
lighttpd -D -f "$RUN/lighttpd.conf" & LIGHT=$!
pids+=($LIGHT)
wait_port 8080

printf 'POST /get_plate_result_poll.php HTTP/1.1\r\nHost: camera\r\nCookie: %s\r\nContent-Length: 17\r\n\r\n{"plate_index":0}' \
  "$cookie" >"$RUN/poll.req"
printf 'GET /same.txt HTTP/1.1\r\nHost: camera\r\nConnection: close\r\n\r\n' >"$RUN/same.req"

idle=$(rss_kb $WEB)
echo "reply size: $poll_size bytes; $CONNS connections, ${SECS}s each"
run() { wrk -t1 -c"$CONNS" -d"${SECS}s" "$@" 2>&1 | rps; }
close_load() { "$BUILD/bench/webserver/http_close_load" "$1" "$SECS" "$CONNS" "$2" | rps; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
row() { printf '%-44s %10s %10s %7s\n' "$1" "$2" "$3" "$4"; }
polls=() closes=() statics=() lstatics=()
row "" webportal lighttpd ratio
for round in $(seq "$ROUNDS"); do
  w_poll=$(close_load 80 "$RUN/poll.req")
  l_close=$(close_load 8080 "$RUN/same.req")
  w_static=$(run http://127.0.0.1/same.txt)
  l_static=$(run http://127.0.0.1:8080/same.txt)
  polls+=("$w_poll") closes+=("$l_close") statics+=("$w_static") lstatics+=("$l_static")
  row "round $round: poll vs same-size file, close" "$w_poll" "$l_close" "$(ratio "$w_poll" "$l_close")"
  row "round $round: static file, keep-alive" "$w_static" "$l_static" "$(ratio "$w_static" "$l_static")"
done
loaded=$(hwm_kb $WEB)
m_poll=$(median "${polls[@]}") m_close=$(median "${closes[@]}")
m_static=$(median "${statics[@]}") m_lstatic=$(median "${lstatics[@]}")
row "median: poll vs same-size file, close" "$m_poll" "$m_close" "$(ratio "$m_poll" "$m_close")"
row "median: static file, keep-alive" "$m_static" "$m_lstatic" "$(ratio "$m_static" "$m_lstatic")"
echo "webportal RSS: idle ${idle} kB, peak under load ${loaded} kB; lighttpd RSS $(rss_kb $LIGHT) kB"
