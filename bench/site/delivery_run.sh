#!/usr/bin/env bash
# Nothing lost, nothing twice: the site broker, sitehub (SQLite, or a
# PostgreSQL server of its own with --pg) and the load generator's virtual
# cameras; while the cameras produce, one fault is made, then the generator
# waits for every event to be acknowledged and the audit checks every
# (camera, sequence) once in the database. Prints the generator's report, the
# times of the fault and the audit's line (lost, duplicated).
#
#   bench/site/delivery_run.sh [--pg] CASE [site_load options...]
#   CASE: none | broker (kill -9 of the broker, restarted at once)
#       | sitehub (kill -9 of sitehub, restarted at once)
#       | outage:S (broker and sitehub stopped, by kill -9, for S seconds)
#   e.g. bench/site/delivery_run.sh sitehub --cameras 200 --rate 200 --seconds 60
#
# The fault comes at FAULT_AT seconds into the run (default a third of
# --seconds). BUILD names the build directory (default build), DELIVERY_RUN_DIR
# the run directory (default a new /tmp/site-delivery-*: logs, database).
set -euo pipefail
SELF=$(realpath "$0")
cd "$(dirname "$0")/../.."
BUILD=$(realpath -m "${BUILD:-build}")
PG=0
if [ "${1:-}" = --pg ]; then PG=1; shift; fi
[ $# -ge 1 ] || { echo "usage: delivery_run.sh [--pg] CASE [site_load options...]" >&2; exit 2; }
DIR=${SITE_BENCH_DIR:-${DELIVERY_RUN_DIR:-$(mktemp -d /tmp/site-delivery-XXXXXX)}}
. bench/site/delivery_lib.sh
site_enter "$@"

CASE=$1
shift
DB=$SITE_BENCH_DB
ip link set lo up
trap site_cleanup EXIT

fault_plan "$CASE" "$@"

broker_start
prefix="DLV$(date +%s)-"
"$BUILD/bench/site/load/site_load" --prefix "$prefix" --write-site "$DIR/site.txt" "$@"
hub_start
echo "delivery: case $CASE on ${DB%%:*}, fault at ${fault_at} s"

"$BUILD/bench/site/load/site_load" --prefix "$prefix" --last-seq "$DIR/last-seq.txt" \
  --drain "$drain" "$@" >"$DIR/load.out" 2>"$DIR/load.err" &
LOAD_PID=$!
sleep "$fault_at"
t0=$(now_s)
case $CASE in
  none) ;;
  broker)
    kill_proc KILL BROKER_PID
    broker_start ;;
  sitehub)
    kill_proc KILL HUB_PID
    hub_start ;;
  outage:*)
    kill_proc KILL HUB_PID
    kill_proc KILL BROKER_PID
    sleep "${CASE#outage:}"
    broker_start
    hub_start ;;
  *) echo "delivery: unknown case $CASE" >&2; exit 2 ;;
esac
t1=$(now_s)
echo "delivery: fault made and site back after $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s"

set +e
wait "$LOAD_PID"
load_rc=$?
LOAD_PID=
t2=$(now_s)
grep -v '^load: .* lost its connection' "$DIR/load.err" | tail -5
cat "$DIR/load.out"
echo "delivery: all acknowledged $(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.1f", b - a }') s after the site was back"
echo "sitehub health: $(health)"
"$BUILD/bench/site/audit" --db "$DB" --cameras "$DIR/last-seq.txt" | tail -20
audit_rc=${PIPESTATUS[0]}
echo "delivery: case $CASE on ${DB%%:*}: load exit $load_rc, audit exit $audit_rc; logs in $DIR"
[ "$load_rc" = 0 ] && [ "$audit_rc" = 0 ]
