#!/usr/bin/env bash
# Builds the armel (ARMv5TE, soft float) sysroot for the cross-build: downloads
# the armel development packages and their run-time dependencies from Debian's
# archive with a private apt state (the system's apt configuration and dpkg
# database stay untouched) and unpacks them with dpkg-deb -x.
# Usage: scripts/armel-sysroot.sh SYSROOT_DIR
# Idempotent: a complete sysroot (stamp file) is left as it is.
set -euo pipefail

SYSROOT=${1:?usage: armel-sysroot.sh SYSROOT_DIR}
mkdir -p "$SYSROOT"
SYSROOT=$(cd "$SYSROOT" && pwd)
STAMP="$SYSROOT/.parkcam-sysroot"
PACKAGES=(
  libc6-dev libstdc++-12-dev
  libjsoncpp-dev libmosquitto-dev libhiredis-dev libmd-dev zlib1g-dev
  libgtest-dev libgmock-dev
  libjpeg62-turbo-dev libfreetype-dev
)
# libmosquitto is rebuilt from Debian's source without TLS (see build_mosquitto).
MOSQUITTO_SOURCE=mosquitto
# The stamp records what went in: a changed list rebuilds the sysroot.
WANT="${PACKAGES[*]} notls-static:$MOSQUITTO_SOURCE jsoncpp.a"
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$WANT" ]; then
  exit 0
fi

APTDIR="$SYSROOT.apt"
mkdir -p "$APTDIR/lists/partial" "$APTDIR/cache/archives/partial" "$APTDIR/etc"
: > "$APTDIR/status"
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
cat > "$APTDIR/etc/sources.list" <<SOURCES
deb [signed-by=$KEYRING] http://deb.debian.org/debian bookworm main
deb [signed-by=$KEYRING] http://deb.debian.org/debian bookworm-updates main
deb [signed-by=$KEYRING] http://deb.debian.org/debian-security bookworm-security main
deb-src [signed-by=$KEYRING] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$KEYRING] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$KEYRING] http://deb.debian.org/debian-security bookworm-security main
SOURCES
APT=(apt-get -q
  -o APT::Architecture=armel -o APT::Architectures::=armel
  -o Dir::State="$APTDIR" -o Dir::State::lists="$APTDIR/lists"
  -o Dir::State::status="$APTDIR/status" -o Dir::Cache="$APTDIR/cache"
  -o Dir::Etc::SourceList="$APTDIR/etc/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
"${APT[@]}" update >/dev/null
# An empty package database makes apt fetch every dependency, down to libc.
"${APT[@]}" install -y --download-only --no-install-recommends "${PACKAGES[@]}" >/dev/null

find "$SYSROOT" -mindepth 1 -maxdepth 1 ! -name '.parkcam-sysroot' -exec rm -rf {} +
for deb in "$APTDIR"/cache/archives/*_armel.deb "$APTDIR"/cache/archives/*_all.deb; do
  [ -e "$deb" ] || continue
  dpkg-deb -x "$deb" "$SYSROOT"
done

# Absolute links (libfoo.so -> /lib/...) must stay inside the sysroot.
find "$SYSROOT" -type l -lname '/*' | while read -r link; do
  target=$(readlink "$link")
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$SYSROOT$target")" "$link"
done

# Boost is header-only here: the host's headers serve every architecture, and
# only the boost directory is exposed so no other host header leaks in.
if [ -d /usr/include/boost ]; then
  ln -sfn /usr/include/boost "$SYSROOT/usr/include/boost"
fi

# The bus runs on the camera's loopback without TLS, yet Debian's libmosquitto
# links libssl and libcrypto (about 1.7 MB of every process's memory). The
# library is rebuilt from the same source package (Debian's patches applied)
# without TLS, SOCKS and the broker, and takes the place of Debian's in the
# sysroot; Debian's stays beside it in mosquitto-tls/ for comparisons.
build_mosquitto() {
  local work="$APTDIR/mosquitto" lib="$SYSROOT/usr/lib/arm-linux-gnueabi"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && "${APT[@]}" source --download-only "$MOSQUITTO_SOURCE" >/dev/null)
  dpkg-source --no-check -x "$work"/"$MOSQUITTO_SOURCE"_*.dsc "$work/src" >/dev/null
  cmake -S "$work/src" -B "$work/build" -G Ninja -Wno-dev \
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=arm \
    -DCMAKE_C_COMPILER=arm-linux-gnueabi-gcc -DCMAKE_CXX_COMPILER=arm-linux-gnueabi-g++ \
    -DCMAKE_SYSROOT="$SYSROOT" -DCMAKE_FIND_ROOT_PATH="$SYSROOT" \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="-mcpu=arm926ej-s -mfloat-abi=soft -O2 -g" \
    -DWITH_TLS=OFF -DWITH_TLS_PSK=OFF -DWITH_EC=OFF -DWITH_SOCKS=OFF -DWITH_CJSON=OFF \
    -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF \
    -DWITH_LIB_CPP=OFF -DDOCUMENTATION=OFF -DWITH_STATIC_LIBRARIES=ON -DWITH_PIC=ON >/dev/null
  ninja -C "$work/build" -j"$(nproc)" libmosquitto libmosquitto_static >/dev/null
  local built
  built=$(readlink -f "$work/build/lib/libmosquitto.so.1")
  mkdir -p "$lib/mosquitto-tls"
  cp "$(readlink -f "$lib/libmosquitto.so.1")" "$lib/mosquitto-tls/libmosquitto.so.1"
  rm -f "$lib"/libmosquitto.so.1 "$lib"/libmosquitto.so.2*
  arm-linux-gnueabi-strip --strip-unneeded -o "$lib/$(basename "$built")" "$built"
  ln -sfn "$(basename "$built")" "$lib/libmosquitto.so.1"
  ln -sfn libmosquitto.so.1 "$lib/libmosquitto.so"
  # For the fully static size figures (bench/armel_budgets.sh).
  cp "$work/build/lib/libmosquitto_static.a" "$lib/libmosquitto.a"
  if readelf -d "$lib/libmosquitto.so.1" | grep -q 'libssl\|libcrypto'; then
    echo "libmosquitto still links TLS" >&2
    exit 1
  fi
}
build_mosquitto

# Debian ships jsoncpp as a shared library only; the fully static size figures
# (bench/armel_budgets.sh) need an archive, built from the same source package.
build_jsoncpp_archive() {
  local work="$APTDIR/jsoncpp" lib="$SYSROOT/usr/lib/arm-linux-gnueabi"
  rm -rf "$work"
  mkdir -p "$work/obj"
  (cd "$work" && "${APT[@]}" source --download-only libjsoncpp-dev >/dev/null)
  dpkg-source --no-check -x "$work"/*.dsc "$work/src" >/dev/null
  for f in json_reader json_value json_writer; do
    arm-linux-gnueabi-g++ --sysroot="$SYSROOT" -mcpu=arm926ej-s -mfloat-abi=soft -O2 -fPIC -std=c++17 -Wno-psabi \
      -I"$work/src/include" -c "$work/src/src/lib_json/$f.cpp" -o "$work/obj/$f.o"
  done
  arm-linux-gnueabi-ar rcs "$lib/libjsoncpp.a" "$work"/obj/*.o
}
build_jsoncpp_archive

echo "$WANT" > "$STAMP"
