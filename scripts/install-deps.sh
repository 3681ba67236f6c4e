#!/usr/bin/env bash
# Installs every Debian package the build, the simulated camera and the tests need.
# Idempotent: packages already present are not fetched again. Uses sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libjsoncpp-dev libboost-dev libboost-system-dev
  libmosquitto-dev mosquitto mosquitto-clients
  redis-server libhiredis-dev
  libmd-dev zlib1g-dev cpulimit
  iproute2 util-linux procps psmisc curl python3
  chromium wrk lighttpd
)

missing=()
for p in "${PACKAGES[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
