#!/usr/bin/env bash
# Runs a command in a private network namespace with only loopback up, so the fixed
# ports of the camera (5291, 5299, 5261, 80) are free and tests never collide.
set -euo pipefail
if [ "${PARKCAM_IN_NETNS:-}" = 1 ]; then exec "$@"; fi
export PARKCAM_IN_NETNS=1
exec unshare -rn bash -c 'ip link set lo up && exec "$@"' netns "$@"
