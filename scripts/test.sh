#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: the host build's (unit, integration, browser, fuzz, windows), then
# the camera build's under qemu-arm (scripts/test-armel.sh). Extra arguments go
# to the host build's ctest and skip the camera build, e.g. scripts/test.sh -L unit;
# PARKCAM_SKIP_ARMEL=1 skips it too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD=${PARKCAM_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DPARKCAM_WERROR=ON ${PARKCAM_CMAKE_ARGS:-}
ninja -C "$BUILD" -j"$(nproc)"
(cd "$BUILD" && ctest --output-on-failure -j"$(nproc)" "$@")
if [ $# -eq 0 ] && [ -z "${PARKCAM_SKIP_ARMEL:-}" ]; then
  scripts/test-armel.sh --output-on-failure
fi
