#!/usr/bin/env bash
# Builds LumaviewDemo.exe and LumaviewPlayer.dll with mingw-w64 into BUILD_DIR (default:
# build-mingw at the top of the repository), after FFmpeg's decoder (windows/ffmpeg/build.sh,
# cached in BUILD_DIR/ffmpeg). Extra arguments go to the CMake configure step,
# e.g. -DLUMAVIEW_CLSID={...} to host another control.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=${1:-$here/../../../build-mingw}
shift || true
if ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
  echo "build.sh: x86_64-w64-mingw32-g++ not found (Debian package g++-mingw-w64-x86-64)" >&2
  exit 2
fi
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
"$here/../../ffmpeg/build.sh" "$build_dir/ffmpeg"
cmake -S "$here" -B "$build_dir" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$here/toolchain-mingw-w64.cmake" \
  -DLUMAVIEW_FFMPEG_DIR="$build_dir/ffmpeg/install" "$@" >/dev/null
cmake --build "$build_dir" -j 2
