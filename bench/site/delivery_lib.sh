# shellcheck shell=bash
# Shared parts of the site's delivery, throughput and catch-up benchmarks
# (sourced, not run). The caller sets BUILD (build directory) and DIR (run
# directory), then calls site_enter "$@" first: it starts a PostgreSQL server
# of its own when PG=1 (outside, as load_run.sh does: the server refuses to
# run as root), then runs the caller again inside a private network namespace
# (port 1883 and 8090 free) with SITE_BENCH_INSIDE=1. Inside, the functions
# below start, kill and restart the site broker and sitehub.

site_enter() {
  if [ "${SITE_BENCH_INSIDE:-}" = 1 ]; then return 0; fi
  for b in bench/site/load/site_load src/sitehub/sitehub bench/site/audit; do
    [ -x "$BUILD/$b" ] || { echo "site bench: $BUILD/$b is missing (ninja -C $BUILD ${b##*/})" >&2; exit 1; }
  done
  mkdir -p "$DIR"
  chmod 755 "$DIR"
  echo "site bench: run directory $DIR"
  local db="sqlite:$DIR/site.db"
  if [ "${PG:-0}" = 1 ]; then
    local bin=/usr/lib/postgresql/15/bin as_user=()
    mkdir -p "$DIR/pg"
    if [ "$(id -u)" = 0 ]; then
      chown nobody:nogroup "$DIR/pg"
      as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    fi
    "${as_user[@]}" "$bin/initdb" -D "$DIR/pg/data" -U sitehub -A trust -E UTF8 \
      --locale=C.UTF-8 >"$DIR/pg/initdb.log"
    "${as_user[@]}" "$bin/postgres" -D "$DIR/pg/data" -k "$DIR/pg" -c listen_addresses= \
      -p 5432 >"$DIR/pg/server.log" 2>&1 &
    local pg=$!
    trap 'kill "$pg" 2>/dev/null; wait "$pg" 2>/dev/null || true' EXIT
    for _ in $(seq 1 600); do "$bin/pg_isready" -q -h "$DIR/pg" -p 5432 && break; sleep 0.1; done
    db="postgresql:///postgres?host=$DIR/pg&port=5432&user=sitehub"
  fi
  # SITE_BENCH_NETNS=private: named network namespaces of its own too (the
  # simulated cameras' ip netns), as the multicam tests run.
  local enter=(unshare -rn)
  [ "${SITE_BENCH_NETNS:-}" != private ] || enter=(tests/multicam/in-private-netns.sh)
  set +e
  env SITE_BENCH_INSIDE=1 SITE_BENCH_DIR="$DIR" SITE_BENCH_DB="$db" BUILD="$BUILD" \
    "${enter[@]}" "${SELF:-$0}" "$@"
  local rc=$?
  exit $rc
}

# Inside: state and helpers.
BROKER_PID=
HUB_PID=
site_cleanup() {
  [ -z "${LOAD_PID:-}" ] || kill "$LOAD_PID" 2>/dev/null || true
  [ -z "$HUB_PID" ] || kill "$HUB_PID" 2>/dev/null || true
  [ -z "$BROKER_PID" ] || kill "$BROKER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
}

wait_until() {  # wait_until WHAT CMD... : polls CMD for up to 60 s
  local what=$1
  shift
  for _ in $(seq 1 3000); do "$@" >/dev/null 2>&1 && return 0; sleep 0.02; done
  echo "site bench: $what did not come up (logs in $DIR)" >&2
  exit 1
}

now_s() { date +%s.%N; }

# fault_plan CASE [site_load options...]: sets fault_at (FAULT_AT, default a
# third of the run's --seconds, 60 unless given) and drain (how long the
# generator waits for its last acknowledgements after making ends: beyond an
# outage's end in every case).
fault_plan() {
  local case=$1 seconds=60 args i
  shift
  args=("$@")
  for ((i = 0; i + 1 < ${#args[@]}; i++)); do
    [ "${args[$i]}" != --seconds ] || seconds=${args[$((i + 1))]}
  done
  fault_at=${FAULT_AT:-$(awk -v s="$seconds" 'BEGIN { printf "%.0f", s / 3 }')}
  drain=300
  [[ $case != outage:* ]] || drain=$((300 + ${case#outage:}))
}

broker_start() {
  mkdir -p "$DIR/broker"
  { cat conf/site-mosquitto.conf; echo "log_dest file $DIR/broker/mosquitto.log"
    [ -z "${BROKER_LISTEN:-}" ] || echo "listener 1883 $BROKER_LISTEN"
    echo "user root"; } >"$DIR/broker/mosquitto.conf"
  (cd "$DIR/broker" && exec mosquitto -c "$DIR/broker/mosquitto.conf") &
  BROKER_PID=$!
  wait_until "the site broker" bash -c 'exec 3<>/dev/tcp/127.0.0.1/1883'
}

hub_start() {
  KXLOG_FILE="$DIR/sitehub.log" KXLOG_LEVEL=2 "$BUILD/src/sitehub/sitehub" --site "$DIR/site.txt" \
    --db "$DB" --broker 127.0.0.1:1883 --http 127.0.0.1:8090 &
  HUB_PID=$!
  wait_until "sitehub" curl -sf http://127.0.0.1:8090/api/health
}

# kill_proc SIGNAL VAR: signals the process named by VAR and reaps it.
kill_proc() {
  local pid=${!2}
  [ -n "$pid" ] || return 0
  kill "-$1" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  printf -v "$2" '%s' ""
}

health() { curl -s --max-time 5 http://127.0.0.1:8090/api/health; }

# hub_proc: "cpu_ticks rss_kb" of sitehub from /proc.
hub_proc() {
  local stat rss
  stat=$(cut -d' ' -f14,15 "/proc/$HUB_PID/stat" 2>/dev/null) || return 0
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$HUB_PID/status" 2>/dev/null)
  echo "$(( ${stat% *} + ${stat#* } )) $rss"
}

# stored_events: rows in the events table (through the audit's storage would
# be slower; sqlite3/psql when installed).
stored_events() {
  case $DB in
    sqlite:*) sqlite3 "file:${DB#sqlite:}?mode=ro" 'SELECT count(*) FROM events' 2>/dev/null ;;
    *) psql -qtA "$DB" -c 'SELECT count(*) FROM events' 2>/dev/null ;;
  esac
}
