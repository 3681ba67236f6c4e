#!/usr/bin/env bash
# Log bytes written per request, by kind, at the default log level: spotcore,
# webportal and the system service simulator with the real broker and store,
# in a private network namespace; COUNT requests of each kind through
# webportal (with a session), the growth of spotcore's and webportal's logs
# divided by COUNT (LOG_BYTES_KEEP=DIR keeps the logs). OTHER_BUILD (e.g. an older build) is measured in the same run.
#   bench/log_bytes_probe.sh BUILD [COUNT [OTHER_BUILD]]
set -euo pipefail
if [ "${PARKCAM_IN_NETNS:-}" != 1 ]; then
  exec "$(dirname "$0")/../scripts/in-netns.sh" "$0" "$@"
fi
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath "${1:?build directory}")
COUNT=${2:-50}
OTHER=${3:+$(realpath "$3")}
RUN=$(mktemp -d /tmp/log-bytes.XXXXXX)
mkdir -p "$RUN/redis" "$RUN/dev" "$RUN/watchdog" "$RUN/app"
export CAMERA_DEVICE_ROOT="$RUN/dev" PARKCAM_WATCHDOG_DIR="$RUN/watchdog"
unset KXLOG_LEVEL KXLOG_FILE KXLOG_MAX_BYTES
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$RUN"' EXIT
wait_port() {
  for _ in $(seq 500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.02
  done
  echo "port $1 did not open" >&2
  return 1
}
{ cat "$TOP/conf/mosquitto.conf"; echo "log_dest file $RUN/mosquitto.log";
  [ "$(id -u)" = 0 ] && echo "user root"; } >"$RUN/mosquitto.conf"
mosquitto -c "$RUN/mosquitto.conf" >/dev/null 2>&1 &
redis-server "$TOP/conf/redis.conf" --dir "$RUN/redis" --logfile "$RUN/redis.log" >/dev/null 2>&1 &
wait_port 5291
wait_port 5299
printf '{"user":"bench","password":"bench pw"}' >"$RUN/system-service.json"
"$BUILD/sim/syssvc/syssvc" -c "$RUN/system-service.json" >"$RUN/syssvc.log" 2>&1 &

post() {  # post PATH BODY [HEADER...]
  local path=$1 body=$2; shift 2
  curl -s -o /dev/null -H 'Host: 127.0.0.1' -H 'X-Parkcam-Page: 1' "$@" --data-binary "$body" \
    "http://127.0.0.1:8080$path"
}
size() { cat "$RUN"/spot.log "$RUN"/web.log 2>/dev/null | wc -c; }

printf '%-8s %-34s %16s\n' build "request" "log bytes each"
measure() {  # measure LABEL BUILD_DIR
  local label=$1 dir=$2
  rm -f "$RUN/spot.log" "$RUN/web.log"
  (cd "$RUN/app" && exec "$dir/src/test/business_server/spotcore") >"$RUN/spot.log" 2>&1 &
  local spot=$!
  PARKCAM_WEB_PORT=8080 PARKCAM_WEB_ROOT="$TOP/web/html" "$dir/src/lib/webserver/webportal" \
    >"$RUN/web.log" 2>&1 &
  local web=$!
  wait_port 8080
  local cookie=""
  for _ in $(seq 100); do
    cookie=$(curl -s -D - -o /dev/null -H 'Host: 127.0.0.1' -d '{"user":"bench","password":"bench pw"}' \
      http://127.0.0.1:8080/logincheck.php | grep -o 'korvane_parking=[-0-9]*' || true)
    [ -n "$cookie" ] && break
    sleep 0.1
  done
  sleep 2  # start-up lines written
  local kinds=(
    "get_parking_color_cfg|/bus_request_message.php|{\"type\":\"get_parking_color_cfg\",\"body\":{}}"
    "set_parking_reserve_cfg|/bus_request_message.php|{\"type\":\"set_parking_reserve_cfg\",\"body\":{\"reserve\":0}}"
    "set_enc_cfg (a key)|/bus_request_message.php|{\"type\":\"set_enc_cfg\",\"body\":{\"enc_level\":1,\"enc_data\":\"MTIzNDU2Nzg5MGFiY2RlZg==\",\"enc_data_len\":16}}"
    "net push report|/net_push.php|{\"s_addr\":167772161,\"pos\":0,\"totle\":5,\"free\":2}"
    "result poll|/get_plate_result_poll.php|{\"plate_index\":0}"
  )
  for k in "${kinds[@]}"; do
    IFS='|' read -r name path body <<<"$k"
    local before after
    before=$(size)
    for _ in $(seq "$COUNT"); do post "$path" "$body" -H "Cookie: $cookie"; done
    sleep 0.3
    after=$(size)
    printf '%-8s %-34s %16.0f\n' "$label" "$name" "$(( (after - before) / COUNT ))"
  done
  local before after
  before=$(size)
  for _ in $(seq 5); do post /logincheck.php '{"user":"bench","password":"wrong"}'; done
  after=$(size)
  printf '%-8s %-34s %16.0f\n' "$label" "failed login" "$(( (after - before) / 5 ))"
  kill "$spot" "$web"
  wait "$spot" "$web" 2>/dev/null || true
  if [ -n "${LOG_BYTES_KEEP:-}" ]; then  # the logs, for reading
    mkdir -p "$LOG_BYTES_KEEP"
    cp "$RUN/spot.log" "$LOG_BYTES_KEEP/spotcore.$label.log"
    cp "$RUN/web.log" "$LOG_BYTES_KEEP/webportal.$label.log"
  fi
}
measure this "$BUILD"
[ -n "$OTHER" ] && measure other "$OTHER"
exit 0
