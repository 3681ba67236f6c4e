#!/usr/bin/env bash
# Threads of WEBPORTAL at rest and while 100 forwarded requests (one per client
# address, so the per-address cap does not apply) wait on a bus name nobody
# answers; in a private network namespace with the real broker.
#   bench/webserver/thread_probe.sh build/src/lib/webserver/webportal web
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
wp=$web
sleep 1.5  # the bus client joins
echo "at rest: $(ls /proc/$wp/task | wc -l) threads"
pids=()
for i in $(seq 2 101); do
  curl -s -o "$run/r$i" --interface 127.0.0.$i -d '{}' --max-time 20 \
    http://127.0.0.1/avs_request_message_root.php &
  pids+=($!)
done
sleep 1.5
echo "100 requests waiting: $(ls /proc/$wp/task | wc -l) threads"
wait "${pids[@]}" || true
echo "replies (count, text):"
for f in "$run"/r*; do cat "$f"; echo; done | sort | uniq -c
