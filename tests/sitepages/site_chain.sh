#!/usr/bin/env bash
# The pages on a whole site from scripts/run-site.sh (3 simulated cameras with
# their scenarios and sitelink; camera 1 without one, changed only through
# its bus), in private user, network and mount namespaces so nothing meets a
# running site: browser/site_chain.js finds a scenario car on the kiosk and
# follows 100 bus changes on the live page and the sign, printing p50/p95.
# Needs the build (run-site.sh's targets, sitepasswd) and run-site.sh passing
# --pages and SITE_USER_LINE to sitehub.
#
#   tests/sitepages/site_chain.sh [CHANGES]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "${1:-}" != --inside ]; then
  grep -q -- '--pages' scripts/run-site.sh && grep -q SITE_USER_LINE scripts/run-site.sh || {
    echo "site_chain: scripts/run-site.sh does not start sitehub with --pages and SITE_USER_LINE" >&2; exit 1; }
  exec tests/multicam/in-private-netns.sh "$0" --inside "${1:-100}"
fi
CHANGES=$2
BUILD=$(realpath -m "${PARKCAM_BUILD_DIR:-build}")
RUN=$(mktemp -d /tmp/site-chain-XXXXXX)
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
export SITE_NO_BUILD=1 MULTICAM_SCENARIO1=none SITE_RUN_DIR=$RUN
SITE_USER_LINE=$(printf '%s\n' "$password" | "$BUILD/src/sitehub/pages/sitepasswd" chain)
export SITE_USER_LINE
scripts/run-site.sh 3 >"$RUN/run-site.out" 2>&1 &
site=$!
trap 'kill -TERM "$site" 2>/dev/null || true; wait "$site" 2>/dev/null || true' EXIT
for _ in $(seq 1 9000); do
  grep -q '^site up' "$RUN/run-site.out" && break
  kill -0 "$site" 2>/dev/null || { cat "$RUN/run-site.out"; exit 1; }
  sleep 0.1
done
grep -q '^site up' "$RUN/run-site.out" || { cat "$RUN/run-site.out"; exit 1; }
BASE_URL=http://127.0.0.1:${SITE_HTTP_PORT:-8090} SITE_USER=chain SITE_PASSWORD=$password \
  DPCTL="nsenter --net=/run/netns/${SITE_PREFIX:-ps-}cam1 $BUILD/src/platform/dpctl" ZONE=L1-Z1 \
  SIGN_LOG="$RUN/guidescreen.log" SIGN_ADDR=1 CHANGES="$CHANGES" OUT="$RUN" \
  SITELINK_PID="$RUN/cameras/cam2/pids/sitelink" \
  node tests/sitepages/browser/site_chain.js
