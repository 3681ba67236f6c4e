#!/usr/bin/env bash
# A whole site on this machine, in the foreground: N simulated cameras (default
# 3; scripts/multicam.sh, each in its own network namespace with its scenario,
# its serial number SIM0000001 ... and its sitelink), the site broker
# (mosquitto, conf/site-mosquitto.conf, persistence on), sitehub on SQLite with
# a site file made for the N cameras, and sitesign writing the zones' free
# counts to a guidance-screen simulator. Prints the URL of sitehub's pages;
# Ctrl-C stops everything it started. Needs root (or a user namespace with a
# private /run/netns, as tests/multicam/in-private-netns.sh makes).
#
#   scripts/run-site.sh [N]
#
# The cameras hang on a bridge in a namespace of their own, as multicam.sh
# makes it; this script links that bridge to the host with one veth pair
# (host side SITE_PREFIX"site", address $SITE_NET.253), removed at the end, so
# the cameras reach the site broker and the host's browser reaches sitehub.
#
# Environment: SITE_DB (sitehub's database URL; default sqlite:RUN/site.db,
# for example SITE_DB=postgresql://site:secret@127.0.0.1/site), SITE_HTTP_PORT
# (default 8090), SITE_ZONE_CAMERAS (cameras per zone, 1 or 3, default 1),
# SITE_RUN_DIR (default run/site: logs, data, the site file), SITE_NET (first
# three bytes of the cameras' addresses, default 10.77.0), SITE_PREFIX
# (namespace names, default ps-), PARKCAM_BUILD_DIR (default build),
# SITE_USER_LINE (the operator's "user" line, made by sitepasswd; default: user
# admin with a password made once, in RUN/operator-password),
# SITE_NO_BUILD=1 (use the build as it is), MULTICAM_SCENARIO... as for
# multicam.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$(pwd)

N=${1:-3}
[[ $N =~ ^[0-9]+$ ]] && [ "$N" -ge 1 ] && [ "$N" -le 200 ] || {
  echo "usage: scripts/run-site.sh [N]   (N cameras, 1-200, default 3)" >&2; exit 2; }
BUILD=$(realpath -m "${PARKCAM_BUILD_DIR:-build}")
RUN=$(realpath -m "${SITE_RUN_DIR:-run/site}")
NET=${SITE_NET:-10.77.0}
P=${SITE_PREFIX:-ps-}
HTTP_PORT=${SITE_HTTP_PORT:-8090}
ZONE_CAMERAS=${SITE_ZONE_CAMERAS:-1}
DB=${SITE_DB:-sqlite:$RUN/site.db}
SITE_ADDR=$NET.253
HOST_LINK=${P}site
[ "$ZONE_CAMERAS" = 1 ] || [ "$ZONE_CAMERAS" = 3 ] || {
  echo "run-site: SITE_ZONE_CAMERAS must be 1 or 3" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "run-site: run as root (it makes network namespaces)" >&2; exit 1; }

die() { echo "run-site: $*" >&2; exit 1; }

# ---- build ----
if [ "${SITE_NO_BUILD:-0}" != 1 ]; then
  scripts/install-deps.sh
  cmake -S . -B "$BUILD" -G Ninja >/dev/null
  ninja -C "$BUILD" spotcore webportal netpush-forwarder dpctl watchdog syssvc videosvc \
    platescan guidescreen-sim sitelink sitehub sitesign sitepasswd
fi

export MULTICAM_PREFIX=$P MULTICAM_NET=$NET MULTICAM_RUN_DIR=$RUN/cameras
export MULTICAM_CAMERAS=$N MULTICAM_SITELINK=1 PARKCAM_BUILD_DIR=$BUILD
[ ! -e "/run/netns/${P}lan" ] || die "a site is up already (namespace ${P}lan); stop it first"
mkdir -p "$RUN"

# ---- stopping: everything this script started, newest first ----
pids=()
names=()
cameras_up=0
stop() {
  trap - INT TERM EXIT
  echo "run-site: stopping..."
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    for _ in $(seq 1 250); do kill -0 "${pids[$i]}" 2>/dev/null || break; sleep 0.02; done
    kill -9 "${pids[$i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  ip link del "$HOST_LINK" 2>/dev/null || true
  [ "$cameras_up" = 0 ] || scripts/multicam.sh down || true
  echo "run-site: stopped"
}
trap stop EXIT
trap 'exit 130' INT TERM

start() {  # start NAME CMD... : in the background, output to RUN/NAME.log
  local name=$1; shift
  "$@" >>"$RUN/$name.log" 2>&1 </dev/null &
  pids+=($!)
  names+=("$name")
}

wait_until() {  # wait_until WHAT CMD... : polls CMD for up to 30 s
  local what=$1; shift
  for _ in $(seq 1 1500); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.02
  done
  die "$what did not come up (logs in $RUN)"
}
port_open() { bash -c "exec 3<>/dev/tcp/$1/$2"; }

# ---- the cameras, and the host's link to their bridge ----
cameras_up=1
scripts/multicam.sh up
ip link add "$HOST_LINK" type veth peer name site0 netns "${P}lan"
ip -n "${P}lan" link set site0 master br0 up
ip addr add "$SITE_ADDR/24" dev "$HOST_LINK"
ip link set "$HOST_LINK" up

# ---- the site broker ----
mkdir -p "$RUN/broker"
{ cat "$TOP/conf/site-mosquitto.conf"
  echo "# The cameras' side, added by run-site.sh."
  echo "listener 1883 $SITE_ADDR"
  echo "log_dest file $RUN/broker/mosquitto.log"
  echo "user root"; } >"$RUN/broker/mosquitto.conf"
start broker bash -c "cd '$RUN/broker' && exec mosquitto -c '$RUN/broker/mosquitto.conf'"
wait_until "the site broker" port_open 127.0.0.1 1883

# ---- the operator's login for the site's pages: SITE_USER_LINE (a "user" line that
# sitepasswd made), else user "admin" with a password made at the first start and
# kept in the run directory (readable by its owner only) ----
if [ -n "${SITE_USER_LINE:-}" ]; then
  OPERATOR=$(awk '{print $2}' <<<"$SITE_USER_LINE")
  OPERATOR_PW_FILE=""
else
  OPERATOR=admin
  OPERATOR_PW_FILE="$RUN/operator-password"
  [ -s "$OPERATOR_PW_FILE" ] ||
    (umask 077 && head -c 12 /dev/urandom | base64 | tr -d '/+=\n' >"$OPERATOR_PW_FILE")
  SITE_USER_LINE=$("$BUILD/src/sitehub/pages/sitepasswd" admin <"$OPERATOR_PW_FILE") ||
    die "sitepasswd failed"
fi

# ---- the site file: one level, a zone per camera (or per three), one sign ----
zone_of() { echo "L1-Z$(( ($1 - 1) / ZONE_CAMERAS + 1 ))"; }
ZONES=()
{
  echo "# Made by scripts/run-site.sh for $N simulated camera(s)."
  echo "level L1 plan 1200 800"
  for ((n = 1; n <= N; n++)); do
    z=$(zone_of "$n")
    if [ "${#ZONES[@]}" = 0 ] || [ "${ZONES[-1]}" != "$z" ]; then
      ZONES+=("$z")
      echo "zone $z level L1"
    fi
  done
  for ((n = 1; n <= N; n++)); do
    cam=$(printf 'SIM%07d' "$n")
    echo "camera $cam addr $NET.$n"
    for s in 1 2 3; do
      x=$(( 60 + ((n - 1) % 10) * 110 + (s - 1) * 30 ))
      y=$(( 80 + ((n - 1) / 10) * 90 ))
      echo "space $cam $s zone $(zone_of "$n") name C$n-$s at $x $y"
    done
  done
  line="sign ENTRANCE-1"
  for ((i = 0; i < ${#ZONES[@]}; i++)); do line+=" zone ${ZONES[$i]} addr $((i + 1))"; done
  echo "$line"
  echo "$SITE_USER_LINE"
} >"$RUN/site.txt"

# ---- the sign's line, sitehub, sitesign ----
start guidescreen "$BUILD/sim/guidescreen/guidescreen-sim" --link "$RUN/sign-line"
wait_until "the guidance-screen simulator" test -e "$RUN/sign-line"
start sitehub env KXLOG_FILE="$RUN/sitehub.log" "$BUILD/src/sitehub/sitehub" \
  --site "$RUN/site.txt" --db "$DB" --broker 127.0.0.1:1883 --http "$HTTP_PORT" \
  --pages "$TOP/web/site"
wait_until "sitehub" curl -sf "http://127.0.0.1:$HTTP_PORT/api/health"
sign_args=()
for ((i = 0; i < ${#ZONES[@]}; i++)); do sign_args+=(--zone "${ZONES[$i]}" --addr $((i + 1))); done
start sitesign env KXLOG_FILE="$RUN/sitesign.log" "$BUILD/src/sitesign/sitesign" \
  --broker 127.0.0.1:1883 --line "$RUN/sign-line" "${sign_args[@]}"

# ---- each camera's site setting, stored through its bus ----
for ((n = 1; n <= N; n++)); do
  reply=$(scripts/multicam.sh exec "$n" "$BUILD/src/platform/dpctl" request BUS_REQUEST_MESSAGE \
    "{\"type\":\"set_site_cfg\",\"body\":{\"enable\":1,\"host\":\"$SITE_ADDR\",\"port\":1883}}") ||
    die "camera $n did not answer the site setting: $reply"
  grep -Eq '"state" *: *200' <<<"$reply" || die "camera $n refused the site setting: $reply"
  echo "camera $n ($(printf 'SIM%07d' "$n"), $NET.$n): site $SITE_ADDR:1883"
done

cat <<EOF
site up: $N camera(s), zones ${ZONES[*]}, database $DB
  pages:      http://127.0.0.1:$HTTP_PORT/   (also http://$SITE_ADDR:$HTTP_PORT/): find your car (no login),
              live, history, cameras: operator $OPERATOR${OPERATOR_PW_FILE:+, password in $OPERATOR_PW_FILE}
  JSON:       /api/zones, /api/find?plate=, /api/history ... (with the operator's session), /api/health
  broker:     127.0.0.1:1883 and $SITE_ADDR:1883   mosquitto_sub -V 5 -t 'site/v1/#' -v
  sign:       $RUN/guidescreen.log (the frames sitesign writes)
  logs:       $RUN/*.log, cameras in $RUN/cameras/camN
  site file:  $RUN/site.txt
PostgreSQL instead of SQLite: SITE_DB=postgresql://USER:PASSWORD@HOST/DBNAME scripts/run-site.sh $N
press Ctrl-C to stop
EOF
# Ends when any of the site's processes ends (or at Ctrl-C).
set +e
wait -n "${pids[@]}"
for ((i = 0; i < ${#pids[@]}; i++)); do
  kill -0 "${pids[$i]}" 2>/dev/null || echo "run-site: ${names[$i]} ended (see $RUN/${names[$i]}.log)"
done
exit 1
