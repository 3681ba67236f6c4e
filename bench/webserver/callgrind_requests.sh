#!/usr/bin/env bash
# Instructions per request, by callgrind, of webportal beside lighttpd: each
# server runs under valgrind in a private network namespace (webportal with
# the real broker and the system service simulator for its login), serves
# COUNT requests of one kind, and the instructions of a run without requests
# are subtracted. Kinds:
#  - static: a stylesheet over one keep-alive connection, from both servers;
#  - poll: "/get_plate_result_poll.php" with a session cookie, one connection
#    per request (webportal closes after each reply), beside lighttpd serving
#    a file of the reply's size with "Connection: close".
#   bench/webserver/callgrind_requests.sh WEBPORTAL DOC_ROOT [COUNT]
# The system service simulator and the load client (http_close_load) are
# taken from the build directory holding WEBPORTAL (or PARKCAM_SYSSVC and
# PARKCAM_CLOSE_LOAD); KXLOG_LEVEL (default 1) applies to webportal.
# With CALLGRIND_KEEP=DIR the profiles stay in DIR for callgrind_annotate.
set -euo pipefail
shopt -s inherit_errexit
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${PARKCAM_IN_NETNS:-}" != 1 ]; then
  exec "$src/scripts/in-netns.sh" "$0" "$(realpath "$1")" "$(realpath "$2")" "${3:-500}"
fi
bin=$1
root=$2
count=$3
syssvc=${PARKCAM_SYSSVC:-$(dirname "$bin")/../../../sim/syssvc/syssvc}
[ -x "$syssvc" ] || { echo "no system service simulator at $syssvc (set PARKCAM_SYSSVC)" >&2; exit 1; }
load=${PARKCAM_CLOSE_LOAD:-$(dirname "$bin")/../../../bench/webserver/http_close_load}
[ -x "$load" ] || { echo "no load client at $load (set PARKCAM_CLOSE_LOAD)" >&2; exit 1; }
run=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$run"' EXIT
{ cat "$src/conf/mosquitto.conf"; echo "log_dest file $run/mosquitto.log";
  [ "$(id -u)" = 0 ] && echo "user root"; } >"$run/mosquitto.conf"
mosquitto -c "$run/mosquitto.conf" >/dev/null 2>&1 &
printf '{"user":"bench","password":"bench pw"}' >"$run/system-service.json"
"$syssvc" -c "$run/system-service.json" >"$run/syssvc.log" 2>&1 &

mkdir -p "$run/light"
cp "$root/html/css/style.css" "$run/light/style.css"
cat >"$run/lighttpd.conf" <<CONF
server.document-root = "$run/light"
server.port = 8080
server.bind = "127.0.0.1"
server.errorlog = "$run/lighttpd.err"
mimetype.assign = (".txt" => "text/plain", ".css" => "text/css")
CONF

wait_url() {
  for _ in $(seq 300); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.2
  done
  echo "$1 did not answer" >&2
  return 1
}

login() {
  local cookie=""
  for _ in $(seq 200); do
    cookie=$(curl -s -D - -o /dev/null -X POST -d '{"user":"bench","password":"bench pw"}' \
      http://127.0.0.1/logincheck.php | grep -o 'korvane_parking=[-0-9]*' || true)
    [ -n "$cookie" ] && break
    sleep 0.1
  done
  [ -n "$cookie" ] || { echo "login failed" >&2; return 1; }
  echo "$cookie"
}

# N requests of `kind`. The static files go over one keep-alive connection
# (curl's); the poll and its reference over one connection each, one after
# the other, by a client that never offers a closing connection a second
# request: the poll's reply announces keep-alive although the server closes,
# and curl would send its next request into the closing connection and then
# again on a new one.
drive() {
  local kind=$1 n=$2 cookie=${3:-}
  [ "$n" -gt 0 ] || return 0
  local urls=()
  case $kind in
    poll)
      local body='{"plate_index":0}'
      printf 'POST /get_plate_result_poll.php HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\nCookie: %s\r\nContent-Length: %s\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n%s' \
        "$cookie" "${#body}" "$body" >"$run/poll.req"
      one_each 80 "$run/poll.req" "$n"
      return ;;
    lclose)
      printf 'GET /same.txt HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\nConnection: close\r\n\r\n' >"$run/lclose.req"
      one_each 8080 "$run/lclose.req" "$n"
      return ;;
  esac
  for _ in $(seq "$n"); do
    case $kind in
      static) urls+=(http://127.0.0.1/html/css/style.css) ;;
      lstatic) urls+=(http://127.0.0.1:8080/style.css) ;;
    esac
  done
  curl -s "${urls[@]}" >/dev/null 2>&1 || true
}

# N requests from REQUEST_FILE to PORT, a connection each, one at a time.
one_each() {
  local out
  out=$("$load" "$1" 600 1 "$2" "$3")
  grep -q '^errors: 0$' <<<"$out" || { echo "requests failed: $out" >&2; exit 1; }
}

total() {
  if [ -n "${CALLGRIND_KEEP:-}" ]; then mkdir -p "$CALLGRIND_KEEP" && cp "$1" "$CALLGRIND_KEEP/"; fi
  callgrind_annotate "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",","",$1); print $1}'
}

# Instructions of one webportal life: start, log in, N requests of `kind`, stop.
measure_web() {
  local kind=$1 n=$2
  local out=$run/cg.$kind.$n
  KXLOG_LEVEL=${KXLOG_LEVEL:-1} PARKCAM_WEB_ROOT=$root PARKCAM_WEB_PORT=80 PARKCAM_WATCHDOG_DIR=$run \
    valgrind --tool=callgrind --callgrind-out-file="$out" "$bin" >"$run/web.log" 2>&1 &
  local pid=$!
  wait_url http://127.0.0.1/html/css/style.css
  local cookie
  cookie=$(login)
  if [ "$kind" = poll ]; then
    # In both runs alike, so that it cancels out.
    local size
    size=$(curl -s -b "$cookie" -d '{"plate_index":0}' http://127.0.0.1/get_plate_result_poll.php | wc -c)
    printf '%*s' "$size" '' | tr ' ' 'x' >"$run/light/same.txt"
  fi
  drive "$kind" "$n" "$cookie"
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  total "$out"
}

# The same for lighttpd.
measure_light() {
  local kind=$1 n=$2
  local out=$run/cg.$kind.$n
  valgrind --tool=callgrind --callgrind-out-file="$out" lighttpd -D -f "$run/lighttpd.conf" \
    >"$run/light.log" 2>&1 &
  local pid=$!
  wait_url http://127.0.0.1:8080/style.css
  drive "$kind" "$n"
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  total "$out"
}

per_request() {
  local fn=$1 kind=$2
  local base with
  base=$($fn "$kind" 0)
  with=$($fn "$kind" "$count")
  echo $(( (with - base) / count ))
}

w_static=$(per_request measure_web static)
l_static=$(per_request measure_light lstatic)
w_poll=$(per_request measure_web poll)
l_close=$(per_request measure_light lclose)
printf 'instructions per request (%s requests; webportal at log level %s)\n' "$count" "${KXLOG_LEVEL:-1}"
printf '%-48s %10s %10s %7s\n' "" webportal lighttpd ratio
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
printf '%-48s %10s %10s %7s\n' "static file, keep-alive" "$w_static" "$l_static" \
  "$(ratio "$w_static" "$l_static")"
printf '%-48s %10s %10s %7s\n' "poll vs same-size file, one conn. per request" "$w_poll" "$l_close" \
  "$(ratio "$w_poll" "$l_close")"
