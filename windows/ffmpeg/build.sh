#!/usr/bin/env bash
# Cross-builds FFmpeg's H.264 decoder and swscale as static libraries for 64-bit Windows with
# mingw-w64, from Debian's ffmpeg source package, into OUT_DIR (default: build-mingw/ffmpeg at the
# top of the repository). The result (OUT_DIR/install: include/, lib/*.a, lib/pkgconfig) is
# cached: a second run with the same configuration does nothing.
#
# The source comes from the Debian archive through a private apt state under OUT_DIR (a deb-src
# list of its own, its own package lists), so the system's apt configuration is left untouched.
# Needs dpkg-dev (dpkg-source), nasm and g++-mingw-w64-x86-64.
#
# Usage: build.sh [OUT_DIR]
set -euo pipefail

readonly SUITES=(bookworm bookworm-updates)
readonly SECURITY_SUITE=bookworm-security
readonly KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
readonly CONFIGURE_FLAGS=(
  --enable-cross-compile --cross-prefix=x86_64-w64-mingw32- --arch=x86_64 --target-os=mingw32
  --disable-everything --enable-decoder=h264 --enable-parser=h264
  --disable-programs --disable-doc --disable-network --disable-autodetect
  --disable-avdevice --disable-avformat --disable-avfilter --disable-swresample
  --disable-postproc --enable-swscale --enable-w32threads --disable-pthreads
  --enable-static --disable-shared --disable-debug --enable-small
)

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../build-mingw/ffmpeg}
mkdir -p "$out"
out=$(cd "$out" && pwd)
install_dir=$out/install
stamp=$install_dir/.configuration

say() { echo "ffmpeg/build.sh: $*" >&2; }

for tool in x86_64-w64-mingw32-gcc dpkg-source nasm apt-get; do
  command -v "$tool" >/dev/null || { say "$tool not found"; exit 2; }
done

wanted=$(printf '%s\n' "${CONFIGURE_FLAGS[@]}" "$(x86_64-w64-mingw32-gcc -dumpversion)")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  say "up to date in $install_dir"
  exit 0
fi

# A private apt state that knows the archive's source packages.
fetch_source() {
  local apt_dir=$out/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$out/src"
  {
    for s in "${SUITES[@]}"; do
      echo "deb-src [signed-by=$KEYRING] http://deb.debian.org/debian $s main"
    done
    echo "deb-src [signed-by=$KEYRING] http://deb.debian.org/debian-security $SECURITY_SUITE main"
  } >"$apt_dir/sources.list"
  local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/no-parts" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
  mkdir -p "$apt_dir/no-parts"
  say "fetching the ffmpeg source package from the Debian archive"
  apt-get "${apt_options[@]}" update -qq
  (cd "$out/src" && apt-get "${apt_options[@]}" source --download-only -qq ffmpeg)
  local dsc
  dsc=$(ls -1 "$out"/src/ffmpeg_*.dsc | sort -V | tail -n 1)
  rm -rf "$out/src/tree"
  dpkg-source --no-check -x "$dsc" "$out/src/tree" >/dev/null
}

[ -x "$out/src/tree/configure" ] || fetch_source

say "configuring and building (static, H.264 decoder and swscale only)"
rm -rf "$out/obj" "$install_dir"
mkdir -p "$out/obj"
(cd "$out/obj" && "$out/src/tree/configure" --prefix="$install_dir" "${CONFIGURE_FLAGS[@]}" \
  >"$out/configure.log" 2>&1) || { tail -n 30 "$out/obj/ffbuild/config.log" >&2; exit 1; }
make -C "$out/obj" -j 2 >"$out/make.log" 2>&1 || { tail -n 30 "$out/make.log" >&2; exit 1; }
make -C "$out/obj" install >>"$out/make.log" 2>&1
echo "$wanted" >"$stamp"
say "installed in $install_dir"
