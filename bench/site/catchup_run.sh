#!/usr/bin/env bash
# Catch-up after a site outage: the site broker and one sitehub (SQLite, or a
# PostgreSQL server of its own with --pg) take the load generator's virtual
# cameras for UP_FIRST seconds (default 10), then both are stopped (kill -9)
# while the cameras go on producing for OUTAGE seconds (default 180); then the
# site comes back and the script measures the time until the cameras hold
# nothing unacknowledged (the generator ends then), and audits the database.
# Prints the backlog (events made while the site was down), the time to clear
# it and the audit.
#
#   bench/site/catchup_run.sh [--pg] [site_load options...]
#   default site_load options: --cameras 1000 --rate 1000 (events/s in all)
#
# BUILD names the build directory (default build), CATCHUP_RUN_DIR the run
# directory (default a new /tmp/site-catchup-*: logs, database).
set -euo pipefail
SELF=$(realpath "$0")
cd "$(dirname "$0")/../.."
BUILD=$(realpath -m "${BUILD:-build}")
PG=0
if [ "${1:-}" = --pg ]; then PG=1; shift; fi
DIR=${SITE_BENCH_DIR:-${CATCHUP_RUN_DIR:-$(mktemp -d /tmp/site-catchup-XXXXXX)}}
. bench/site/delivery_lib.sh
site_enter "$@"

DB=$SITE_BENCH_DB
UP_FIRST=${UP_FIRST:-10}
OUTAGE=${OUTAGE:-180}
ip link set lo up
trap site_cleanup EXIT
seconds=$((UP_FIRST + OUTAGE))
opts=(--cameras 1000 --rate 1000 "$@" --seconds "$seconds" --drain 900)

broker_start
prefix="CU$(date +%s)-"
"$BUILD/bench/site/load/site_load" --prefix "$prefix" --write-site "$DIR/site.txt" "${opts[@]}"
hub_start
echo "catch-up: ${DB%%:*}, site_load ${opts[*]}; site down after ${UP_FIRST} s for ${OUTAGE} s"
"$BUILD/bench/site/load/site_load" --prefix "$prefix" --last-seq "$DIR/last-seq.txt" \
  "${opts[@]}" >"$DIR/load.out" 2>"$DIR/load.err" &
LOAD_PID=$!
sleep "$UP_FIRST"
stored_before=$(health | sed -n 's/.*"events_stored":\([0-9]*\).*/\1/p')
kill_proc KILL HUB_PID
kill_proc KILL BROKER_PID
t_down=$(now_s)
sleep "$OUTAGE"
broker_start
hub_start
t_back=$(now_s)
echo "catch-up: site back after $(awk -v a="$t_down" -v b="$t_back" 'BEGIN { printf "%.1f", b - a }') s down"
set +e
# Polled every 0.1 s (the generator ends when nothing is held); health every 10 s.
polls=0
while kill -0 "$LOAD_PID" 2>/dev/null; do
  sleep 0.1
  polls=$((polls + 1))
  [ $((polls % 100)) = 0 ] || continue
  h=$(health)
  awk -v a="$t_back" -v b="$(now_s)" -v h="$h" 'BEGIN {
    printf "catch-up: %5.0f s after the site came back: %s\n", b - a, h }' |
    sed 's/"rejected".*"queue_full":\([0-9]*\).*/queue_full \1/'
done
wait "$LOAD_PID"
load_rc=$?
LOAD_PID=
t_done=$(now_s)
stored_after=$(health | sed -n 's/.*"events_stored":\([0-9]*\).*/\1/p')
made=$(awk '{ s += $2 } END { print s }' "$DIR/last-seq.txt")
awk -v a="$t_back" -v b="$t_done" -v s0="$stored_before" -v s1="$stored_after" -v m="$made" 'BEGIN {
  printf "catch-up: %d events made, %d stored before the outage; backlog %d events cleared (all acknowledged) %.1f s after the site came back (%.0f events/s)\n",
    m, s0, m - s0, b - a, (m - s0) / (b - a) }'
grep -v '^load: .* lost its connection' "$DIR/load.err" | tail -5
cat "$DIR/load.out"
echo "sitehub health: $(health)"
"$BUILD/bench/site/audit" --db "$DB" --cameras "$DIR/last-seq.txt" | tail -5
audit_rc=${PIPESTATUS[0]}
echo "catch-up: load exit $load_rc, audit exit $audit_rc; logs in $DIR"
[ "$load_rc" = 0 ] && [ "$audit_rc" = 0 ]
