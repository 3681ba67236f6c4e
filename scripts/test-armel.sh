#!/usr/bin/env bash
# Cross-builds everything for the camera's processor (ARM926EJ-S, Debian armel)
# with warnings as errors and runs the tests labelled "armel" under qemu-arm.
# The first run makes the sysroot (scripts/armel-sysroot.sh). Extra arguments go
# to ctest, e.g. scripts/test-armel.sh -L unit
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset armel
cmake --build --preset armel -j"$(nproc)"
ctest --preset armel -j"$(nproc)" "$@"
