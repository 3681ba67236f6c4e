#!/usr/bin/env bash
# Latency of the whole chain: a result on camera 1's bus -> sitelink -> the
# site broker -> sitehub -> the zone count on the site broker -> sitesign ->
# the sign's frame. Starts scripts/run-site.sh with N cameras (default 3),
# camera 1 without a scenario (only the bench changes its spaces), runs
# site_latency K times (default 50) on its space 1 and stops the site again.
# As root, like run-site.sh.
#
#   bench/site/latency_run.sh [N] [K]
#
# Environment: as run-site.sh (SITE_DB, SITE_RUN_DIR, SITE_NO_BUILD ...).
set -euo pipefail
cd "$(dirname "$0")/../.."
N=${1:-3}
K=${2:-50}
BUILD=$(realpath -m "${PARKCAM_BUILD_DIR:-build}")
RUN=$(realpath -m "${SITE_RUN_DIR:-run/site}")
P=${SITE_PREFIX:-ps-}
[ -x "$BUILD/bench/site/load/site_latency" ] || {
  echo "latency_run: build site_latency first (ninja -C $BUILD site_latency)" >&2; exit 1; }

out=$(mktemp /tmp/site-latency-XXXXXX.log)
MULTICAM_SCENARIO1=none scripts/run-site.sh "$N" >"$out" 2>&1 &
site=$!
trap 'kill -TERM "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true' EXIT
for _ in $(seq 1 9000); do
  grep -q '^site up' "$out" && break
  kill -0 "$site" 2>/dev/null || { cat "$out"; echo "latency_run: the site did not come up" >&2; exit 1; }
  sleep 0.1
done
grep -q '^site up' "$out" || { cat "$out"; exit 1; }
# Camera 1 has to be online at the site before its results count (the JSON
# interface wants the operator's session: the login run-site.sh made).
jar=$(mktemp /tmp/site-latency-jar-XXXXXX)
url="http://127.0.0.1:${SITE_HTTP_PORT:-8090}"
pw=$(cat "$RUN/operator-password")
curl -sf -c "$jar" -H 'Content-Type: application/json' \
  -d "{\"user\":\"admin\",\"password\":\"$pw\"}" "$url/login" >/dev/null ||
  { echo "latency_run: the operator login was refused" >&2; exit 1; }
for _ in $(seq 1 1500); do
  curl -sf -b "$jar" "$url/api/cameras" | grep -q '"SIM0000001"' && break
  sleep 0.02
done
"$BUILD/bench/site/load/site_latency" \
  --result-cmd "nsenter --net=/run/netns/${P}cam1 $BUILD/src/platform/dpctl" --zone L1-Z1 --space 1 \
  --count "$K" --sign-log "$RUN/guidescreen.log" --sign-addr 1
