#!/usr/bin/env bash
# Runs search_bench against a PostgreSQL server of its own: a cluster in a
# temporary directory, a Unix socket there only, run as nobody when started
# as root; stopped and removed at the end.
#   bench/site/search_bench_pg.sh [EVENTS] [search_bench options...]
# BUILD names the build directory (default build).
set -euo pipefail
BUILD=${BUILD:-build}
EVENTS=${1:-10000000}
shift || true
BIN=/usr/lib/postgresql/15/bin
dir=$(mktemp -d /tmp/sitehub-pg-XXXXXX)
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown nobody:nogroup "$dir"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
"${as_user[@]}" "$BIN/initdb" -D "$dir/data" -U sitehub -A trust -E UTF8 --locale=C.UTF-8 \
  --no-sync > "$dir/initdb.log"
"${as_user[@]}" "$BIN/postgres" -D "$dir/data" -k "$dir" -c listen_addresses= -p 5432 \
  -c shared_buffers=512MB -c max_wal_size=8GB -c synchronous_commit=off \
  > "$dir/server.log" 2>&1 &
pg=$!
trap 'kill "$pg"; wait "$pg" || true; rm -rf "$dir"' EXIT
until "$BIN/pg_isready" -q -h "$dir" -p 5432; do sleep 0.2; done
"$BUILD/bench/site/search_bench" --db "postgresql:///postgres?host=$dir&port=5432&user=sitehub" \
  --events "$EVENTS" "$@"
