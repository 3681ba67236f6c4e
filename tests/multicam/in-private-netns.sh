#!/usr/bin/env bash
# Runs a command in private user, network and mount namespaces, where named
# network namespaces (ip netns) are private too: /run/netns gets a tmpfs of
# its own. So the simulated cameras' namespaces, addresses and fixed ports
# never meet a running demo or another test.
set -euo pipefail
exec unshare -rnm bash -c '
  if [ -d /run/netns ]; then mount -t tmpfs multicam /run/netns
  else mount -t tmpfs multicam /run && mkdir /run/netns; fi
  ip link set lo up
  exec "$@"' multicam "$@"
