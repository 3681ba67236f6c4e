#!/usr/bin/env bash
# Instructions per parking result in spotcore's message handling, at log level
# 1 (every line written) and 3 (errors only), counted by callgrind inside
# spotcore's bus message callback while bench/spotcore_load publishes results.
#
#   bench/log_cost.sh BUILD [RESULTS [OTHER_BUILD]]
#
# OTHER_BUILD (e.g. an older build) is measured in the same run. The top cost
# centres of the last run are left in $LOG_COST_OUT (default /tmp/log-cost).
set -euo pipefail
if [ "${PARKCAM_IN_NETNS:-}" != 1 ]; then
  exec "$(dirname "$0")/../scripts/in-netns.sh" "$0" "$@"
fi
BUILD=$(realpath "${1:?build directory}")
RESULTS=${2:-2000}
OTHER=${3:+$(realpath "$3")}
OUT=${LOG_COST_OUT:-/tmp/log-cost}
mkdir -p "$OUT"

count() {  # count LABEL BUILD_DIR LEVEL: prints instructions per result
  local label=$1 dir=$2 level=$3 file="$OUT/callgrind.$1.level$3"
  rm -f "$file"
  SPOTCORE_LOAD_BINARY="$dir/src/test/business_server/spotcore" KXLOG_LEVEL=$level \
    SPOTCORE_LOAD_WRAP="valgrind --tool=callgrind --callgrind-out-file=$file --collect-atstart=no --toggle-collect=*OnDpMsgCallBack*" \
    "$BUILD/bench/spotcore_load" "$RESULTS" 0 >"$OUT/load.$label.level$level.txt"
  for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.1; done
  callgrind_annotate "$file" 2>/dev/null | awk -v n="$RESULTS" '/PROGRAM TOTALS/ {gsub(",", "", $1); printf "%.0f", $1 / n}'
}

printf '%-10s %16s %16s %12s\n' build "level 1 (Ir)" "level 3 (Ir)" "difference"
row() {
  local l1 l3
  l1=$(count "$1" "$2" 1)
  l3=$(count "$1" "$2" 3)
  awk -v b="$1" -v a="$l1" -v c="$l3" \
    'BEGIN {printf "%-10s %16d %16d %11.1f%%\n", b, a, c, 100 * (a - c) / a}'
}
row this "$BUILD"
[ -n "$OTHER" ] && row other "$OTHER"
exit 0
