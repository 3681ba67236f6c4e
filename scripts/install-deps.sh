#!/usr/bin/env bash
# Installs every Debian package the build, the simulated camera and the tests need.
# Idempotent: packages already present are not fetched again. Uses sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libjsoncpp-dev libboost-dev libboost-system-dev
  libmosquitto-dev mosquitto mosquitto-clients
  redis-server libhiredis-dev
  libmd-dev zlib1g-dev cpulimit
  libjpeg62-turbo-dev libfreetype-dev fonts-wqy-microhei
  iproute2 util-linux procps psmisc curl python3
  chromium wrk lighttpd valgrind
  clang libclang-rt-14-dev
  g++-arm-linux-gnueabi qemu-user dpkg-dev
)
# Packages of further pieces, one list per piece (scripts/deps/NAME.txt: names
# separated by blanks or lines, # starts a comment).
for list in "$(dirname "$0")"/deps/*.txt; do
  [ -f "$list" ] || continue
  while read -r line; do
    line=${line%%#*}
    for p in $line; do PACKAGES+=("$p"); done
  done < "$list"
done
# Node and npm for the browser tests, unless an installed node already brings npm.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages: the browser tests' driver and the site pages' plotting library
# (package.json at the top of the tree).
cd "$(dirname "$0")/.."
if [ -f package-lock.json ] && { [ ! -f node_modules/playwright-core/package.json ] ||
  [ ! -f node_modules/uplot/dist/uPlot.iife.min.js ]; }; then
  npm ci --no-audit --no-fund --loglevel=error
fi
