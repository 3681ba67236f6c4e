#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test (unit, integration, browser, windows). Extra arguments go to ctest,
# e.g. scripts/test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD=${PARKCAM_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DPARKCAM_WERROR=ON ${PARKCAM_CMAKE_ARGS:-}
ninja -C "$BUILD" -j"$(nproc)"
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
