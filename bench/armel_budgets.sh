#!/usr/bin/env bash
# Sizes and memory of the camera build (ARM926, armel) beside their budgets, with
# the host build's figures beside them. Measures, asserts nothing.
#
#   bench/armel_budgets.sh [ARM_BUILD=build-armel] [HOST_BUILD=build] [RESULTS=10000] [FRAMES=1000]
#
# (platescan_bench also times plain TCP round trips, about 40 ms each without
# TCP_NODELAY: FRAMES stays small.)
#
# Needs the ARM build (cmake --preset armel; targets spotcore webportal platescan
# baylink kx_interface_client) and the host build's load drivers spotcore_load and
# platescan_bench, plus spotcore webportal platescan baylink there for the host figures.
#
# Sizes: stripped files, kB = 1000 bytes. "static" relinks each program from the
# build's own objects with -static (glibc, libstdc++, libmosquitto, jsoncpp,
# hiredis, libmd, zlib all linked in; platescan with the recognition stand-in,
# a shared library of the platform on the camera); for libbaylink.so "static"
# links its dependencies' archives and libstdc++ into the library.
#
# Memory: "private" is the sum of Private_Dirty over the process's mappings,
# i.e. the heap pages malloc has touched, the writable data and bss of the
# program and its libraries, and the stacks. Under qemu-arm the host process
# also holds the emulator's own heap and translated code (tens of MB); the
# guest's address space is placed at QEMU_GUEST_BASE, and only mappings inside
# that 4 GiB window count (bench/proc_memory.h). RSS is given for reference
# (for the guest: its own resident pages, shared libraries included).
set -euo pipefail
cd "$(dirname "$0")/.."
ARM=${1:-build-armel}
HOST=${2:-build}
RESULTS=${3:-10000}
FRAMES=${4:-1000}
SYSROOT=$(sed -n 's/^CMAKE_SYSROOT:[A-Z]*=//p' "$ARM/CMakeCache.txt")
[ -n "$SYSROOT" ] || SYSROOT="$ARM/sysroot"
SYSROOT=$(cd "$SYSROOT" && pwd)
TMP=$(mktemp -d /tmp/parkcam-budgets-XXXXXX)
trap 'rm -rf "$TMP"' EXIT

NAMES=(spotcore webportal platescan libbaylink.so)
declare -A PATHS=([spotcore]=src/test/business_server/spotcore
                  [webportal]=src/lib/webserver/webportal
                  [platescan]=src/platescan/platescan
                  [libbaylink.so]=src/opensdk/libbaylink.so)
declare -A TARGETS=([spotcore]=spotcore [webportal]=webportal [platescan]=platescan
                    [libbaylink.so]=baylink)
declare -A SIZE_BUDGET=([spotcore]=300 [webportal]=1200 [platescan]=300 [libbaylink.so]=150)

stripped_kb() {  # STRIP FILE
  "$1" --strip-unneeded -o "$TMP/stripped" "$2" 2>/dev/null || { echo "-"; return; }
  echo "$(( ($(stat -c %s "$TMP/stripped") + 500) / 1000 ))"
}

# Relinks a target of the ARM build with its dependencies' archives.
static_kb() {  # NAME
  local name=$1 cmd out="$TMP/$1.static"
  cmd=$(ninja -C "$ARM" -t commands "${TARGETS[$name]}" | grep -E 'g\+\+ .* -o ' | tail -1)
  cmd=${cmd#: && }
  cmd=${cmd% && :}
  # The output, the shared libraries of the sysroot as archives, and -static.
  cmd=$(sed -E -e "s# -o [^ ]+# -o $out#" \
                -e 's#(sysroot/usr/lib/arm-linux-gnueabi/lib[A-Za-z0-9_+-]+)\.so#\1.a#g' \
                -e 's#-Wl,-rpath,[^ ]+##g' \
                -e 's#([^ ]+)/kx_interface_client\.so#\1/CMakeFiles/kx_interface_client.dir/kx_interface_client.cc.o \1/libframecode.a#' \
                <<<"$cmd")
  if [[ $name == *.so ]]; then
    cmd=${cmd/ -shared / -shared -static-libstdc++ -static-libgcc }
  else
    cmd=$(sed -E 's#^([^ ]+g\+\+) #\1 -static #' <<<"$cmd")
  fi
  if ! (cd "$ARM" && eval "$cmd") >"$TMP/$name.static.log" 2>&1; then
    echo "-"
    return
  fi
  stripped_kb arm-linux-gnueabi-strip "$out"
}

echo "== Stripped sizes (kB = 1000 bytes)"
printf "%-15s %12s %12s %8s %12s\n" "" "armel" "armel static" "budget" "x86-64"
for n in "${NAMES[@]}"; do
  arm=$(stripped_kb arm-linux-gnueabi-strip "$ARM/${PATHS[$n]}")
  st=$(static_kb "$n")
  x86="-"
  [ -e "$HOST/${PATHS[$n]}" ] && x86=$(stripped_kb strip "$HOST/${PATHS[$n]}")
  printf "%-15s %12s %12s %8s %12s\n" "$n" "$arm" "$st" "${SIZE_BUDGET[$n]}" "$x86"
done

GUEST_BASE=0x10000000000
run_arm() {  # the ARM build's programs under qemu-arm, driven by the host's drivers
  PARKCAM_ARM_SYSROOT="$SYSROOT" PARKCAM_BINARY_DIR="$(cd "$ARM" && pwd)" \
    QEMU_GUEST_BASE=$GUEST_BASE scripts/in-netns.sh "$@"
}
run_host() {
  PARKCAM_BINARY_DIR="$(cd "$HOST" && pwd)" scripts/in-netns.sh "$@"
}

echo
echo "== Memory (budgets: spotcore 1024 kB, webportal 1536 kB, platescan 1024 kB beyond the frame)"
echo "-- armel under qemu-arm -cpu arm926 (libmosquitto without TLS)"
run_arm "$HOST/bench/spotcore_load" "$RESULTS" 2 webportal | grep -E "RSS|forwarded"
run_arm "$HOST/bench/platescan/platescan_bench" "$FRAMES" | grep RSS
echo "-- armel, Debian's libmosquitto with TLS (libssl, libcrypto) for comparison"
# A copy of the sysroot (links) whose libmosquitto is Debian's.
cp -as "$SYSROOT" "$TMP/sysroot-tls"
ln -sfn "$SYSROOT/usr/lib/arm-linux-gnueabi/mosquitto-tls/libmosquitto.so.1" \
  "$TMP/sysroot-tls/usr/lib/arm-linux-gnueabi/libmosquitto.so.1"
SYSROOT="$TMP/sysroot-tls" run_arm "$HOST/bench/spotcore_load" "$RESULTS" 2 webportal | grep RSS
echo "-- x86-64"
run_host "$HOST/bench/spotcore_load" "$RESULTS" 2 webportal | grep -E "RSS|forwarded"
run_host "$HOST/bench/platescan/platescan_bench" "$FRAMES" | grep RSS
