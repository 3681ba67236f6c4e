#!/usr/bin/env bash
# Runs one fuzz target for SECONDS on a copy of its seed corpus (fuzz/corpus/NAME);
# the seeds in the tree stay as they are. Prints executions per second and the
# coverage reached; exits non-zero on a finding (the crashing input is kept in
# the work directory, named in the output).
#   scripts/fuzz.sh fuzz_multipart 600 [FUZZ_BUILD_DIR]
# FUZZ_BUILD_DIR defaults to build/fuzz (made by the main build's target
# parkcam_fuzzers: ninja -C build parkcam_fuzzers).
set -euo pipefail
name=$1
seconds=${2:-20}
src=$(cd "$(dirname "$0")/.." && pwd)
bin_dir=${3:-$src/build/fuzz}
# The run happens in its own work directory: a relative build directory is
# resolved first.
bin_dir=$(cd "$bin_dir" 2>/dev/null && pwd || echo "$bin_dir")
bin=$bin_dir/fuzz/$name
[ -x "$bin" ] || { echo "$bin not built (ninja -C build parkcam_fuzzers)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
mkdir -p "$work/corpus"
cp -r "$src/fuzz/corpus/$name/." "$work/corpus/" 2>/dev/null || true
cd "$work"
set +e
"$bin" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
  -max_len=65536 "$work/corpus" >"$work/run.log" 2>&1
rc=$?
set -e
grep -E "^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)" "$work/run.log" || true
grep -E "#[0-9]+.*(DONE|pulse|NEW)" "$work/run.log" | tail -1 || true
if [ $rc -ne 0 ]; then
  tail -60 "$work/run.log"
  echo "finding kept in $work" >&2
  exit $rc
fi
rm -rf "$work"
