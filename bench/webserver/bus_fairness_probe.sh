#!/usr/bin/env bash
# Whether clients that keep bus requests waiting delay everyone else: in a
# private network namespace with the real broker and the system service
# simulator, 8 addresses each keep 8 forwarded requests waiting on a bus name
# nobody answers, and meanwhile a ninth address logs in 5 times (a bus request
# answered by the system service). Prints each login's time.
#   bench/webserver/bus_fairness_probe.sh build/src/lib/webserver/webportal web
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${PARKCAM_IN_NETNS:-}" != 1 ]; then
  exec "$src/scripts/in-netns.sh" "$0" "$(realpath "$1")" "$(realpath "$2")"
fi
bin=$1
root=$2
syssvc=${PARKCAM_SYSSVC:-$(dirname "$bin")/../../../sim/syssvc/syssvc}
. "$src/bench/webserver/probe_env.sh"
start_broker
start_syssvc "$syssvc"
start_webportal "$bin" "$root"
sleep 1.5  # the bus client joins
for a in $(seq 2 9); do
  for _ in $(seq 8); do
    curl -s -o /dev/null --interface 127.0.0.$a -d '{}' --max-time 20 \
      http://127.0.0.1/avs_request_message_root.php &
  done
done
sleep 0.5
for i in $(seq 5); do
  curl -s -o /dev/null --interface 127.0.0.50 -w "login $i: %{time_total}s %{http_code}\n" \
    -X POST -d '{"user":"bench","password":"bench pw"}' http://127.0.0.1/logincheck.php
done
