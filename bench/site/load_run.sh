#!/usr/bin/env bash
# The site under load: the site broker (conf/site-mosquitto.conf), one sitehub
# on SQLite (or on a PostgreSQL server of its own with --pg) and the load
# generator's virtual cameras, in a private network namespace so that port
# 1883 and 8090 are free; then the audit of the database against the
# generator's last sequence per camera. Prints the generator's report
# (events, ack latency p50/p95/p99, sitehub's CPU and memory) and the audit's.
#
#   bench/site/load_run.sh [--pg] [site_load options...]
#   e.g. bench/site/load_run.sh --cameras 1000 --rate 1000 --seconds 60
#
# BUILD names the build directory (default build; site_load, sitehub and audit
# built). The run directory (LOAD_RUN_DIR, default a new /tmp/site-load-*)
# keeps the logs and the database.
set -euo pipefail
SELF=$(realpath "$0")
cd "$(dirname "$0")/../.."
BUILD=$(realpath -m "${BUILD:-build}")
PG=0
if [ "${1:-}" = --pg ]; then PG=1; shift; fi

if [ "${SITE_LOAD_INSIDE:-}" != 1 ]; then
  for b in bench/site/load/site_load src/sitehub/sitehub bench/site/audit; do
    [ -x "$BUILD/$b" ] || { echo "load_run: $BUILD/$b is missing (ninja -C $BUILD ${b##*/})" >&2; exit 1; }
  done
  dir=${LOAD_RUN_DIR:-$(mktemp -d /tmp/site-load-XXXXXX)}
  mkdir -p "$dir"
  chmod 755 "$dir"
  echo "load_run: run directory $dir"
  DB="sqlite:$dir/site.db"
  if [ "$PG" = 1 ]; then
    # PostgreSQL refuses to run as root, also as the root of a user namespace:
    # its server runs out here (as nobody when started as root), reached from
    # inside through its Unix socket only.
    BIN=/usr/lib/postgresql/15/bin
    mkdir -p "$dir/pg"
    as_user=()
    if [ "$(id -u)" = 0 ]; then
      chown nobody:nogroup "$dir/pg"
      as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    fi
    "${as_user[@]}" "$BIN/initdb" -D "$dir/pg/data" -U sitehub -A trust -E UTF8 \
      --locale=C.UTF-8 >"$dir/pg/initdb.log"
    "${as_user[@]}" "$BIN/postgres" -D "$dir/pg/data" -k "$dir/pg" -c listen_addresses= \
      -p 5432 >"$dir/pg/server.log" 2>&1 &
    pg=$!
    trap 'kill "$pg" 2>/dev/null; wait "$pg" 2>/dev/null || true' EXIT
    for _ in $(seq 1 600); do "$BIN/pg_isready" -q -h "$dir/pg" -p 5432 && break; sleep 0.1; done
    DB="postgresql:///postgres?host=$dir/pg&port=5432&user=sitehub"
  fi
  env SITE_LOAD_INSIDE=1 LOAD_RUN_DIR="$dir" LOAD_DB="$DB" BUILD="$BUILD" unshare -rn "$SELF" "$@"
  exit $?
fi

dir=$LOAD_RUN_DIR
ip link set lo up
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
wait_until() {  # wait_until WHAT CMD... : polls CMD for up to 60 s
  local what=$1; shift
  for _ in $(seq 1 3000); do "$@" >/dev/null 2>&1 && return 0; sleep 0.02; done
  echo "load_run: $what did not come up (logs in $dir)" >&2; exit 1
}

# The broker.
mkdir -p "$dir/broker"
{ cat conf/site-mosquitto.conf; echo "log_dest file $dir/broker/mosquitto.log"
  echo "user root"; } >"$dir/broker/mosquitto.conf"
(cd "$dir/broker" && exec mosquitto -c "$dir/broker/mosquitto.conf") &
pids+=($!)
wait_until "the site broker" bash -c 'exec 3<>/dev/tcp/127.0.0.1/1883'

DB=$LOAD_DB

# sitehub with the generator's cameras.
prefix="LOAD$(date +%s)-"
"$BUILD/bench/site/load/site_load" --prefix "$prefix" --write-site "$dir/site.txt" "$@"
KXLOG_FILE="$dir/sitehub.log" KXLOG_LEVEL=2 "$BUILD/src/sitehub/sitehub" --site "$dir/site.txt" \
  --db "$DB" --broker 127.0.0.1:1883 --http 127.0.0.1:8090 &
hub=$!
pids+=($hub)
wait_until "sitehub" curl -sf http://127.0.0.1:8090/api/health

set +e
"$BUILD/bench/site/load/site_load" --prefix "$prefix" --last-seq "$dir/last-seq.txt" \
  --watch-pid "$hub" "$@"
load_rc=$?
echo "sitehub health: $(curl -s http://127.0.0.1:8090/api/health)"
"$BUILD/bench/site/audit" --db "$DB" --cameras "$dir/last-seq.txt"
audit_rc=$?
echo "load_run: load exit $load_rc, audit exit $audit_rc; logs and database in $dir"
[ "$load_rc" = 0 ] && [ "$audit_rc" = 0 ]
