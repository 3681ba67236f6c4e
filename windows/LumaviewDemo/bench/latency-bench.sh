#!/usr/bin/env bash
# Latency from a frame painted at the camera to that frame shown on screen: the player control
# in the real demo under Wine beside ffplay in its low-latency mode, both playing the same
# stream of player_latency_server at once, on one Xvfb screen grabbed 47 times a second
# (ffmpeg x11grab) by latency_sampler.py. Each frame carries its paint time (latency_stamp.h);
# a frame's latency is its age when first seen in a grab, so each figure is late by up to one
# grab period (21 ms, about 11 ms on average), the same way for both players; 47 rather than 50
# so that the grabs do not lock onto the stream's frame phase.
#
# With --camera the stream is the simulated camera's instead (mosquitto, redis, videosvc with
# the default scenario, rtspcam: 960 x 540 at 15 frames/s), read by its time stamp strip.
#
# Usage: latency-bench.sh BUILD_DIR [SECONDS] [--camera]
# BUILD_DIR: the host build (player_latency_server, or videosvc and rtspcam, built there
# first); the mingw-w64 build and a Wine prefix go to BUILD_DIR/windows/LumaviewDemo/latency.
# Runs in a private network namespace (scripts/in-netns.sh) so the ports are free.
set -euo pipefail

readonly PORT=8557
readonly SCREEN_W=1280 SCREEN_H=900
readonly FFPLAY_LEFT=700 FFPLAY_TOP=600
readonly DLG_CX=386 DLG_CY=291 FRAME=3 CTRL_CX=385 CTRL_CY=245

here=$(cd "$(dirname "$0")" && pwd)
demo_dir=$(cd "$here/.." && pwd)
source_dir=$(cd "$demo_dir/../.." && pwd)
build=$(cd "${1:?usage: latency-bench.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-30}
camera=${3:-}
work=$build/windows/LumaviewDemo/latency
url="rtsp://127.0.0.1:$PORT/h264"

if [ "${LUMAVIEW_BENCH_IN_NETNS:-}" != 1 ]; then
  mkdir -p "$work"
  "$demo_dir/mingw/build.sh" "$work/mingw" >"$work/build.log" 2>&1
  LUMAVIEW_BENCH_IN_NETNS=1 exec "$source_dir/scripts/in-netns.sh" bash "$0" "$build" "$seconds" \
    $camera
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  timeout 30 wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

poll() {
  local tries=$(($1 * 5))
  shift
  for ((i = 0; i < tries; i++)); do "$@" && return 0; sleep 0.2; done
  return 1
}
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
poll 20 test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
if [ ! -d "$WINEPREFIX" ]; then
  timeout 300 wineboot -i >"$work/wineboot.out" 2>&1
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n' \
    >"$work/settings.reg"
  wine regedit /S "$(windows_path "$work/settings.reg")" >>"$work/wineboot.out" 2>&1
fi
wine regsvr32 /s "$(windows_path "$work/mingw/LumaviewPlayer.dll")" >>"$work/wineboot.out" 2>&1

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The simulated camera as scripts/run-camera.sh starts its video part.
start_camera() {
  local sim=$work/sim
  rm -rf "$sim"
  mkdir -p "$sim/dev" "$sim/redis" "$sim/web"
  { cat "$source_dir/conf/mosquitto.conf"; [ "$(id -u)" != 0 ] || echo "user root"; } \
    >"$sim/mosquitto.conf"
  mosquitto -c "$sim/mosquitto.conf" >"$sim/mosquitto.log" 2>&1 &
  pids+=($!)
  redis-server "$source_dir/conf/redis.conf" --dir "$sim/redis" --logfile "" >"$sim/redis.log" 2>&1 &
  pids+=($!)
  poll 30 port_open 5291
  poll 30 port_open 5299
  CAMERA_DEVICE_ROOT="$sim/dev" "$build/sim/videosvc/videosvc" \
    --scenario "$source_dir/conf/scenario-default.txt" --wait-recognition 0 --web-root "$sim/web" \
    >"$sim/videosvc.log" 2>&1 &
  pids+=($!)
  CAMERA_DEVICE_ROOT="$sim/dev" "$build/sim/rtsp/rtspcam" --addr 127.0.0.1 >"$sim/rtspcam.log" 2>&1 &
  pids+=($!)
  poll 60 port_open "$PORT"
}

if [ "$camera" = --camera ]; then
  start_camera
  kind=strip ffplay_w=480 ffplay_h=270 ffplay_strip=0
else
  "$build/windows/LumaviewDemo/bench/player_latency_server" "$PORT" >"$work/server.out" 2>&1 &
  pids+=($!)
  poll 30 grep -q '^ready' "$work/server.out"
  # ffplay draws the upper part of its picture in green under Xvfb's software renderer (the
  # chroma is lost there); its bottom strip stays black and white, so only that is read.
  kind=bars ffplay_w=320 ffplay_h=240 ffplay_strip=170
fi

rm -f "$work/calls.log"
LUMAVIEW_PLAYER_LOG=$(windows_path "$work/calls.log") \
  wine "$(windows_path "$work/mingw/LumaviewDemo.exe")" >"$work/demo.out" 2>&1 &
demo_pid=$!
pids+=($demo_pid)
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^LumaviewDemo$' | head -n 1)
read -r wx wy < <(xdotool getwindowgeometry "$wid" | awk '/Position:/ { split($2, p, ","); print p[1], p[2] }')
read -r ww wh < <(xdotool getwindowgeometry "$wid" | awk '/Geometry:/ { split($2, s, "x"); print s[1], s[2] }')
scale() { awk -v w="$ww" -v f="$FRAME" -v d="$DLG_CX" -v v="$1" 'BEGIN { printf "%d", v * (w - 2 * f) / d }'; }
# Type the URL into the field and press play (dialog units as in the demo's test).
xdotool mousemove --window "$wid" $((FRAME + $(scale 214))) $((wh - FRAME - $(scale 32))) click 1
xdotool key --clearmodifiers End shift+Home BackSpace
xdotool type --delay 20 "$url"
xdotool mousemove --window "$wid" $((FRAME + $(scale 310))) $((wh - FRAME - $(scale 11))) click 1

ffplay -hide_banner -loglevel error -fflags nobuffer -flags low_delay -framedrop \
  -rtsp_transport tcp -an -noborder -left "$FFPLAY_LEFT" -top "$FFPLAY_TOP" -x "$ffplay_w" -y "$ffplay_h" \
  "$url" >"$work/ffplay.out" 2>&1 &
ffplay_pid=$!
pids+=($ffplay_pid)

ctrl_x=$((wx + FRAME))
ctrl_y=$((wy + wh - FRAME - $(scale $DLG_CY)))
ctrl_w=$(scale $CTRL_CX)
ctrl_h=$(scale $CTRL_CY)
poll 60 grep -q 'play result 0' "$work/calls.log" || { echo "the control does not play" >&2; exit 1; }
import -window root "$work/screen.png"
# utime + stime in clock ticks of process $1 (Wine runs the demo in the process it started).
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
t0=$(date +%s.%N) d0=$(ticks "$demo_pid") f0=$(ticks "$ffplay_pid")
# The grabber ends on a broken pipe when the sampler has had enough.
set +o pipefail
ffmpeg -hide_banner -loglevel error -f x11grab -framerate 47 -video_size "${SCREEN_W}x${SCREEN_H}" \
  -i "$DISPLAY" -f rawvideo -pix_fmt gray - 2>"$work/grab.err" |
  python3 "$here/latency_sampler.py" "$SCREEN_W" "$SCREEN_H" "$seconds" \
    "control=$kind:$ctrl_x,$ctrl_y,$ctrl_w,$ctrl_h" \
    "ffplay=$kind:$FFPLAY_LEFT,$((FFPLAY_TOP + ffplay_strip)),$ffplay_w,$((ffplay_h - ffplay_strip))" |
  tee "$work/latency.txt"
t1=$(date +%s.%N) d1=$(ticks "$demo_pid") f1=$(ticks "$ffplay_pid")
awk -v t0="$t0" -v t1="$t1" -v d=$((d1 - d0)) -v f=$((f1 - f0)) -v hz="$(getconf CLK_TCK)" \
  'BEGIN { printf "CPU of one core: demo with the control %.1f %%, ffplay %.1f %%\n",
           100 * d / hz / (t1 - t0), 100 * f / hz / (t1 - t0) }' | tee -a "$work/latency.txt"
