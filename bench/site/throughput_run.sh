#!/usr/bin/env bash
# Sustained throughput: the site broker, one sitehub (SQLite, or a PostgreSQL
# server of its own with --pg) and the load generator's virtual cameras
# (default 1,000 cameras, 1,000 events/s in all, 180 s). Every SAMPLE seconds
# (default 10) it prints sitehub's CPU (% of one core, from /proc/PID/stat),
# resident memory (/proc/PID/status VmRSS), the events stored (from
# /api/health) and the rate stored since the last sample; at the end the
# averages over the run, the generator's report and the audit.
#
#   bench/site/throughput_run.sh [--pg] [site_load options...]
#   e.g. bench/site/throughput_run.sh --cameras 1000 --rate 1000 --seconds 600
#
# BUILD names the build directory (default build), THROUGHPUT_RUN_DIR the run
# directory (default a new /tmp/site-throughput-*: logs, database).
set -euo pipefail
SELF=$(realpath "$0")
cd "$(dirname "$0")/../.."
BUILD=$(realpath -m "${BUILD:-build}")
PG=0
if [ "${1:-}" = --pg ]; then PG=1; shift; fi
DIR=${SITE_BENCH_DIR:-${THROUGHPUT_RUN_DIR:-$(mktemp -d /tmp/site-throughput-XXXXXX)}}
. bench/site/delivery_lib.sh
site_enter "$@"

DB=$SITE_BENCH_DB
SAMPLE=${SAMPLE:-10}
ip link set lo up
trap site_cleanup EXIT
opts=(--cameras 1000 --rate 1000 --seconds 180 "$@")

broker_start
prefix="THR$(date +%s)-"
"$BUILD/bench/site/load/site_load" --prefix "$prefix" --write-site "$DIR/site.txt" "${opts[@]}"
hub_start
hz=$(getconf CLK_TCK)
echo "throughput: ${DB%%:*}, site_load ${opts[*]}; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$BUILD/bench/site/load/site_load" --prefix "$prefix" --last-seq "$DIR/last-seq.txt" \
  --watch-pid "$HUB_PID" "${opts[@]}" >"$DIR/load.out" 2>"$DIR/load.err" &
LOAD_PID=$!

stored_of() { sed -n 's/.*"events_stored":\([0-9]*\).*/\1/p'; }
read -r ticks0 _ <<<"$(hub_proc)"
t_start=$(now_s)
stored0=$(health | stored_of)
ticks=$ticks0 t=$t_start stored=$stored0 rss_max=0
printf '%8s %8s %9s %10s %10s %7s\n' time_s cpu_% rss_kb stored stored/s queue
while kill -0 "$LOAD_PID" 2>/dev/null; do
  sleep "$SAMPLE"
  kill -0 "$LOAD_PID" 2>/dev/null || break
  read -r ticks1 rss <<<"$(hub_proc)"
  t1=$(now_s)
  h=$(health)
  stored1=$(stored_of <<<"$h")
  queue=$(sed -n 's/.*"queue":\([0-9]*\).*/\1/p' <<<"$h")
  [ "${rss:-0}" -le "$rss_max" ] || rss_max=$rss
  awk -v t0="$t_start" -v a="$t" -v b="$t1" -v c0="$ticks" -v c1="$ticks1" -v hz="$hz" \
    -v rss="$rss" -v s0="$stored" -v s1="$stored1" -v q="$queue" 'BEGIN {
      printf "%8.0f %8.1f %9d %10d %10.0f %7s\n", b - t0, 100 * (c1 - c0) / hz / (b - a), rss, s1,
        (s1 - s0) / (b - a), q }'
  ticks=$ticks1 t=$t1 stored=$stored1
done
set +e
wait "$LOAD_PID"
load_rc=$?
LOAD_PID=
read -r ticks1 rss <<<"$(hub_proc)"
t1=$(now_s)
stored1=$(health | stored_of)
awk -v a="$t_start" -v b="$t1" -v c0="$ticks0" -v c1="$ticks1" -v hz="$hz" -v s0="$stored0" \
  -v s1="$stored1" -v rss="$rss_max" 'BEGIN {
    printf "throughput: over %.0f s sitehub stored %d events, %.0f events/s, CPU %.1f %% of a core, RSS max %d kB\n",
      b - a, s1 - s0, (s1 - s0) / (b - a), 100 * (c1 - c0) / hz / (b - a), rss }'
grep -v '^load: .* lost its connection' "$DIR/load.err" | tail -5
cat "$DIR/load.out"
echo "sitehub health: $(health)"
echo "database: $(du -sh "$DIR" | cut -f1) in $DIR"
"$BUILD/bench/site/audit" --db "$DB" --cameras "$DIR/last-seq.txt" | tail -5
audit_rc=${PIPESTATUS[0]}
echo "throughput: load exit $load_rc, audit exit $audit_rc; logs in $DIR"
[ "$load_rc" = 0 ] && [ "$audit_rc" = 0 ]
