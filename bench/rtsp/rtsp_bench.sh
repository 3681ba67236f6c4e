#!/usr/bin/env bash
# Cost and latency of the simulated camera's RTSP stream, in a private network
# namespace (ports free; a running camera is not disturbed):
#   - CPU of rtspcam over SECONDS (default 30) from /proc/PID/stat, in all and
#     per picture pushed, while one low-latency player watches the main stream
#     (and, with --sub, a second one the sub-stream); videosvc's CPU beside it
#     (it paints the live picture);
#   - latency from a picture painted (its time stamp strip) to the same picture
#     decoded by ffmpeg in low-latency mode (-fflags nobuffer -flags low_delay,
#     RTSP over TCP), or with --player gst by a GStreamer pipeline (rtspsrc
#     latency=0, openh264dec): median, p95, max.
#
#   bench/rtsp/rtsp_bench.sh [--seconds N] [--fps N] [--scale F] [--sub] [--player ffmpeg|gst]
#                            [--keep]
# Needs a built tree (build/, or PARKCAM_BUILD_DIR). Prints one result block;
# the per-picture latencies stay in the run directory with --keep.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
TOP=$(cd "$HERE/../.." && pwd)
if [ "${RTSP_BENCH_INSIDE:-}" != 1 ]; then
  export RTSP_BENCH_INSIDE=1
  exec "$TOP/scripts/in-netns.sh" "$0" "$@"
fi

SECONDS_RUN=30 FPS=15 SCALE=2 SUB=0 KEEP=0 PLAYER=ffmpeg
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_RUN=$2; shift 2 ;;
    --fps) FPS=$2; shift 2 ;;
    --scale) SCALE=$2; shift 2 ;;
    --sub) SUB=1; shift ;;
    --keep) KEEP=1; shift ;;
    --player) PLAYER=$2; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--fps N] [--scale F] [--sub] [--keep]" >&2; exit 2 ;;
  esac
done
BIN=$(realpath "${PARKCAM_BUILD_DIR:-$TOP/build}")
RUN=$(mktemp -d /tmp/rtsp-bench.XXXXXX)
mkdir -p "$RUN/dev" "$RUN/redis" "$RUN/web"
export CAMERA_DEVICE_ROOT="$RUN/dev"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ "$KEEP" = 1 ] && echo "run directory: $RUN" || rm -rf "$RUN"
}
trap cleanup EXIT

wait_port() {
  for _ in $(seq 1 1500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.02
  done
  echo "port $1 did not open" >&2
  exit 1
}
# utime + stime of a process, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

{ cat "$TOP/conf/mosquitto.conf"; [ "$(id -u)" != 0 ] || echo "user root"; } >"$RUN/mosquitto.conf"
mosquitto -c "$RUN/mosquitto.conf" >"$RUN/mosquitto.log" 2>&1 & pids+=($!)
redis-server "$TOP/conf/redis.conf" --dir "$RUN/redis" --logfile "" >"$RUN/redis.log" 2>&1 & pids+=($!)
wait_port 5291
wait_port 5299
"$BIN/sim/videosvc/videosvc" --scenario "$TOP/conf/scenario-default.txt" --wait-recognition 0 \
  --live-fps "$FPS" --web-root "$RUN/web" >"$RUN/videosvc.log" 2>&1 & VIDEO=$!; pids+=($VIDEO)
"$BIN/sim/rtsp/rtspcam" --fps "$FPS" --scale "$SCALE" >"$RUN/rtspcam.log" 2>&1 & RTSP=$!; pids+=($RTSP)
wait_port 8557

W=$((1920 / SCALE)) H=$((1080 / SCALE))
WARM=5
# The player: decoded pictures as raw grey bytes into the stamp reader.
player() {  # URL WIDTH HEIGHT OUT
  if [ "$PLAYER" = gst ]; then
    gst-launch-1.0 -q rtspsrc location="$1" protocols=tcp latency=0 ! rtph264depay ! h264parse ! \
      openh264dec ! videoconvert ! video/x-raw,format=GRAY8 ! fdsink fd=1 sync=false 2>"$4.err" |
      python3 "$HERE/stamp_latency.py" "$2" "$3" --skip "$WARM" --seconds "$SECONDS_RUN" >"$4"
    return
  fi
  ffmpeg -nostdin -v error -fflags nobuffer -flags low_delay ${PLAYER_EXTRA:-} -rtsp_transport tcp -i "$1" \
    -an -fps_mode passthrough -flush_packets 1 -f rawvideo -pix_fmt gray - 2>"$4.err" |
    python3 "$HERE/stamp_latency.py" "$2" "$3" --skip "$WARM" --seconds "$SECONDS_RUN" >"$4"
}
player "rtsp://127.0.0.1:8557/h264" "$W" "$H" "$RUN/main.lat" & CLIENT=$!; pids+=($CLIENT)
if [ "$SUB" = 1 ]; then
  player "rtsp://127.0.0.1:8557/h264sub" 480 270 "$RUN/sub.lat" & pids+=($!)
fi
# The measured window starts with the first picture past the warm-up.
for _ in $(seq 1 3000); do [ -s "$RUN/main.lat" ] && break; sleep 0.01; done
t0=$(date +%s.%N); r0=$(ticks "$RTSP"); v0=$(ticks "$VIDEO")
wait "$CLIENT" || true
t1=$(date +%s.%N); r1=$(ticks "$RTSP"); v1=$(ticks "$VIDEO")
kill -INT "$RTSP"; wait "$RTSP" || true

HZ=$(getconf CLK_TCK)
if [ "$PLAYER" = gst ]; then
  LABEL="gst-launch rtspsrc latency=0 ! openh264dec, TCP"
else
  LABEL="ffmpeg -fflags nobuffer -flags low_delay, TCP"
fi
python3 - "$RUN" "$t0" "$t1" "$r0" "$r1" "$v0" "$v1" "$HZ" "$W" "$H" "$FPS" "$SUB" "$LABEL" <<'PY'
import sys, statistics
run, t0, t1, r0, r1, v0, v1, hz, w, h, fps, sub, label = sys.argv[1:]
wall = float(t1) - float(t0)
rtsp = (int(r1) - int(r0)) / int(hz)
video = (int(v1) - int(v0)) / int(hz)
def lat(name):
    vals, bad = [], 0
    for line in open('%s/%s.lat' % (run, name)):
        f = line.split()
        if f[0] == 'frame':
            vals.append(int(f[2]))
        else:
            bad += 1
    return sorted(vals), bad
main, bad = lat('main')
frames = len(main) + bad
print('stream %sx%s at %s fps%s, %.1f s measured' % (w, h, fps, ' + sub-stream 480x270 watched' if sub == '1' else '', wall))
print('rtspcam CPU: %.2f s = %.1f %% of one core; %.2f ms per picture (%d pictures decoded)' % (
    rtsp, 100 * rtsp / wall, 1000 * rtsp / max(frames, 1), frames))
print('videosvc CPU (paints the live picture): %.1f %% of one core' % (100 * video / wall))
def pct(v, p):
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]
for name in ['main'] + (['sub'] if sub == '1' else []):
    v, bad = lat(name)
    if v:
        print('latency painted -> decoded (%s, %s): median %d ms, p95 %d ms, max %d ms, %d pictures, %d unreadable' % (
            name, label, statistics.median(v), pct(v, 95), v[-1], len(v), bad))
    else:
        print('latency (%s): no readable pictures' % name)
PY
