#!/usr/bin/env bash
# Whether one client's forwarded request stalls everyone else: in a private
# network namespace with the real broker, WEBPORTAL serves DOC_ROOT on port 80
# while three clients post to an open path whose bus name nobody answers and a
# fourth asks for a static file at the same moment. Prints each reply's time.
#   bench/webserver/stall_probe.sh build/src/lib/webserver/webportal web
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${PARKCAM_IN_NETNS:-}" != 1 ]; then
  exec "$src/scripts/in-netns.sh" "$0" "$(realpath "$1")" "$(realpath "$2")"
fi
bin=$1
root=$2
. "$src/bench/webserver/probe_env.sh"
start_broker
start_webportal "$bin" "$root"
sleep 1  # the bus client joins
fmt='%{time_total}s %{http_code}\n'
pids=()
for i in 1 2 3; do
  curl -s -o /dev/null -w "forward $i: $fmt" -d '{}' --max-time 20 \
    http://127.0.0.1/avs_request_message_root.php >"$run/f$i" &
  pids+=($!)
done
sleep 0.2
curl -s -o /dev/null -w "static file: $fmt" --max-time 20 http://127.0.0.1/html/css/style.css
wait "${pids[@]}" || true
cat "$run"/f1 "$run"/f2 "$run"/f3
