#!/usr/bin/env bash
# Nothing lost, nothing twice, with real cameras: N simulated cameras
# (scripts/multicam.sh, each with its sitelink and a busy scenario,
# bench/site/delivery_scenario.txt: a change of a space every second) and the
# load generator's virtual cameras at the same time, against one site broker
# and sitehub (SQLite, or a PostgreSQL server of its own with --pg), in private
# network namespaces. One fault is made while all produce; then the cameras'
# scenarios stop, each sitelink is restarted so that it tells its own next
# sequence number (its outbox's count, in its log), and once the site has
# acknowledged everything the audit checks every (camera, sequence) once.
#
#   bench/site/delivery_cameras.sh [--pg] CASE [site_load options...]
#   CASE: none | broker | sitehub | outage:S (as delivery_run.sh)
#       | sitelink (kill -9 of camera 1's sitelink, restarted at once)
#       | camera (kill -9 of every process of camera 1, all started again)
#
# Environment: CAMERAS (simulated cameras, default 3), FAULT_AT (seconds into
# the load run, default a third of --seconds), BUILD (default build; the
# camera's processes, sitelink, sitehub, site_load and audit built),
# DELIVERY_RUN_DIR (default a new /tmp/site-delivery-*).
set -euo pipefail
SELF=$(realpath "$0")
cd "$(dirname "$0")/../.."
TOP=$(pwd)
BUILD=$(realpath -m "${BUILD:-build}")
PG=0
if [ "${1:-}" = --pg ]; then PG=1; shift; fi
[ $# -ge 1 ] || { echo "usage: delivery_cameras.sh [--pg] CASE [site_load options...]" >&2; exit 2; }
DIR=${SITE_BENCH_DIR:-${DELIVERY_RUN_DIR:-$(mktemp -d /tmp/site-delivery-XXXXXX)}}
export SITE_BENCH_NETNS=private
. bench/site/delivery_lib.sh
site_enter "$@"

CASE=$1
shift
DB=$SITE_BENCH_DB
N=${CAMERAS:-3}
NET=10.78.0
export MULTICAM_PREFIX=sb- MULTICAM_NET=$NET MULTICAM_RUN_DIR=$DIR/cameras MULTICAM_CAMERAS=$N
export MULTICAM_SITELINK=1 PARKCAM_BUILD_DIR=$BUILD
export MULTICAM_SCENARIO=$TOP/bench/site/delivery_scenario.txt
BROKER_LISTEN=$NET.253
cameras_up=0
cleanup() {  # the cameras first: site_cleanup waits for every child, sitelinks too
  [ "$cameras_up" = 0 ] || scripts/multicam.sh down >/dev/null 2>&1 || true
  site_cleanup
}
trap cleanup EXIT

fault_plan "$CASE" "$@"
cam_id() { printf 'SIM%07d' "$1"; }
cam_dir() { echo "$DIR/cameras/cam$1"; }

alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

# proc_kill N NAME SIGNAL: signals camera N's process NAME, waits until gone.
proc_kill() {
  local f pid
  f="$(cam_dir "$1")/pids/$2"
  [ -f "$f" ] || return 0
  pid=$(cat "$f")
  kill "-$3" "$pid" 2>/dev/null || true
  for _ in $(seq 1 500); do alive "$pid" || break; sleep 0.02; done
  rm -f "$f"
}

# sitelink_start N: camera N's sitelink as multicam.sh starts it.
sitelink_start() {
  local d
  d=$(cam_dir "$1")
  setsid nsenter --net="/run/netns/sb-cam$1" env CAMERA_DEVICE_ROOT="$d/dev" \
    PARKCAM_WATCHDOG_DIR="$d/watchdog" PARKCAM_RUN_DIR="$d" "$BUILD/src/sitelink/sitelink" \
    --outbox "$d/sitelink" >>"$d/sitelink.log" 2>&1 </dev/null &
  echo $! >"$d/pids/sitelink"
}

site_setting() {
  scripts/multicam.sh exec "$1" "$BUILD/src/platform/dpctl" request BUS_REQUEST_MESSAGE \
    "{\"type\":\"set_site_cfg\",\"body\":{\"enable\":1,\"host\":\"$NET.253\",\"port\":1883}}" \
    >/dev/null
}

sql() {
  case $DB in
    sqlite:*) sqlite3 "file:${DB#sqlite:}?mode=ro" "$1" ;;
    *) psql -qtA "$DB" -c "$1" ;;
  esac
}

# ---- the cameras, the site broker on their bridge, the site file, sitehub ----
cameras_up=1
scripts/multicam.sh up >"$DIR/multicam.log" 2>&1
ip link add sbsite type veth peer name site0 netns sb-lan
ip -n sb-lan link set site0 master br0 up
ip addr add "$NET.253/24" dev sbsite
ip link set sbsite up
broker_start
prefix="DLC$(date +%s)-"
"$BUILD/bench/site/load/site_load" --prefix "$prefix" --write-site "$DIR/site.txt" "$@"
level=$(awk '$1 == "level" { print $2; exit }' "$DIR/site.txt")
{
  echo "zone SIM-Z level $level"
  for ((n = 1; n <= N; n++)); do
    echo "camera $(cam_id "$n") addr $NET.$n"
    for s in 1 2 3; do echo "space $(cam_id "$n") $s zone SIM-Z name SIM$n-$s at $((10 * n)) $((10 * s))"; done
  done
} >>"$DIR/site.txt"
hub_start
for ((n = 1; n <= N; n++)); do site_setting "$n"; done
echo "delivery: case $CASE on ${DB%%:*}, $N cameras with sitelink and the load generator, fault at ${fault_at} s"

"$BUILD/bench/site/load/site_load" --prefix "$prefix" --last-seq "$DIR/last-seq.txt" \
  --drain "$drain" "$@" >"$DIR/load.out" 2>"$DIR/load.err" &
LOAD_PID=$!
sleep "$fault_at"
t0=$(now_s)
case $CASE in
  none) ;;
  broker) kill_proc KILL BROKER_PID; broker_start ;;
  sitehub) kill_proc KILL HUB_PID; hub_start ;;
  outage:*)
    kill_proc KILL HUB_PID
    kill_proc KILL BROKER_PID
    sleep "${CASE#outage:}"
    broker_start
    hub_start ;;
  sitelink)
    proc_kill 1 sitelink KILL
    sitelink_start 1 ;;
  camera)
    for p in forwarder sitelink webportal syssvc spotcore platescan videosvc watchdog redis \
        mosquitto; do
      proc_kill 1 "$p" KILL
    done
    scripts/multicam.sh start 1 >>"$DIR/multicam.log" 2>&1
    site_setting 1 ;;
  *) echo "delivery: unknown case $CASE" >&2; exit 2 ;;
esac
t1=$(now_s)
echo "delivery: fault made and back after $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s"

set +e
wait "$LOAD_PID"
load_rc=$?
LOAD_PID=
cat "$DIR/load.out"

# The cameras stop producing; each sitelink, restarted, logs its outbox.
for ((n = 1; n <= N; n++)); do proc_kill "$n" videosvc TERM; proc_kill "$n" platescan TERM; done
sleep 5
: >"$DIR/cameras.txt"
for ((n = 1; n <= N; n++)); do
  proc_kill "$n" sitelink TERM
  lines=$(grep -c 'next seq' "$(cam_dir "$n")/sitelink.log")
  sitelink_start "$n"
  for _ in $(seq 1 500); do
    [ "$(grep -c 'next seq' "$(cam_dir "$n")/sitelink.log")" -gt "$lines" ] && break
    sleep 0.02
  done
  next=$(grep -o 'next seq [0-9]*' "$(cam_dir "$n")/sitelink.log" | tail -1 | awk '{ print $3 }')
  echo "$(cam_id "$n") $((next - 1))" >>"$DIR/cameras.txt"
done
t2=$(now_s)
while read -r cam last; do
  for _ in $(seq 1 1200); do
    acked=$(sql "SELECT acked FROM cameras WHERE camera = '$cam'" 2>/dev/null)
    [ "${acked:-0}" -ge "$last" ] && break
    sleep 0.1
  done
  echo "delivery: camera $cam made $last events (its outbox), site acknowledged ${acked:-0}"
done <"$DIR/cameras.txt"
echo "delivery: cameras acknowledged $(awk -v a="$t2" -v b="$(now_s)" 'BEGIN { printf "%.1f", b - a }') s after they stopped"
echo "sitehub health: $(health)"
echo "audit of the simulated cameras:"
"$BUILD/bench/site/audit" --db "$DB" --cameras "$DIR/cameras.txt" | tail -10
cams_rc=${PIPESTATUS[0]}
echo "audit of the virtual cameras:"
"$BUILD/bench/site/audit" --db "$DB" --cameras "$DIR/last-seq.txt" | tail -10
load_audit_rc=${PIPESTATUS[0]}
echo "delivery: case $CASE on ${DB%%:*}: load exit $load_rc, audit exit $cams_rc (cameras)" \
  "$load_audit_rc (virtual); logs in $DIR"
[ "$load_rc" = 0 ] && [ "$cams_rc" = 0 ] && [ "$load_audit_rc" = 0 ]
