#!/usr/bin/env bash
# End-to-end test of LumaviewDemo: builds the demo and the player control with mingw-w64,
# runs the demo on Wine under Xvfb and drives it through X as a user would (xdotool), reading
# what the demo asked of the control and what came of it from the control's call log. The
# control plays a real RTSP server (GStreamer's, PLAYER_TEST_SERVER: colour bars over a moving
# ball); the screenshots show the bars at their places, the ball moving, the picture frozen
# after stop and the message of each failure. Then it plays the simulated camera (videosvc and
# rtspcam, PLAYER_VIDEOSVC, PLAYER_RTSPCAM) and finds its cars' colours at their places as the
# scenario goes step by step. The Wine part runs in a private network namespace
# (scripts/in-netns.sh): the camera's port 8557 is free there and no address but loopback is
# reachable. Finally the control is played and stopped 100 times by player_cycle_test.exe,
# which compares handles, threads and memory.
#
# Usage: wine-ui-test.sh WORK_DIR [CMake arguments for the mingw-w64 build]
# WORK_DIR receives the build, a private Wine prefix, the logs and the screenshots
# main-dialog.png, about-box.png, playing-*.png, stopped.png, not-found.png, timeout.png.
# Exit status: 0 passed, 1 failed, 77 skipped (the packages it needs cannot be installed).
set -uo pipefail

readonly SKIP=77
readonly PACKAGES=(g++-mingw-w64-x86-64 wine wine64 xvfb xauth xdotool imagemagick fonts-wine
                   fonts-wqy-microhei)
readonly DEMO_TITLE='LumaviewDemo'
readonly ABOUT_TITLE='关于 LumaviewDemo'
readonly DEFAULT_URL='rtsp://192.168.1.100:8557/h264'
readonly EDITED_URL='rtsp://camera-7.example:8557/h264?channel=2&stream=sub'
readonly LOADED='load extent 17833 11351'
# Background colour of the control without a picture.
readonly STOPPED_COLOUR='srgb(48,48,48)'
# Dialog size in dialog units and the frame Wine draws around a modal-frame dialog (pixels).
readonly DLG_CX=386 DLG_CY=291 FRAME=3
# The control's rectangle in dialog units: 0, 0, 385, 245.
readonly CTRL_CX=385 CTRL_CY=245
readonly STREAM_PORT=8557 SILENT_PORT=8558
readonly STREAM_URL="rtsp://127.0.0.1:$STREAM_PORT/h264"
# The test server's picture: seven bars (white, yellow, cyan, green, magenta, red, blue) over
# the top three quarters, a moving ball in the bottom quarter.
readonly BAR_COLOURS=('255 255 255' '255 255 0' '0 255 255' '0 255 0' '255 0 255' '255 0 0'
                      '0 0 255')

here=$(cd "$(dirname "$0")" && pwd)
demo_dir=$(cd "$here/.." && pwd)
source_dir=${PARKCAM_SOURCE_DIR:-$(cd "$demo_dir/../.." && pwd)}
work=${1:?usage: wine-ui-test.sh WORK_DIR [CMake arguments]}
shift
mkdir -p "$work"
work=$(cd "$work" && pwd)

xvfb_pid=""
demo_pid=""
server_pid=""
silent_pid=""
camera_pids=()
call_log="$work/calls.log"

say() { echo "wine-ui-test [${SECONDS}s]: $*"; }

fail() {
  say "FAIL: $*"
  for f in "$work"/demo-*.out; do
    [ -s "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
  done
  [ -f "$call_log" ] && { echo "--- $call_log"; cat "$call_log"; }
  exit 1
}

cleanup() {
  [ -n "$server_pid" ] && kill -CONT "$server_pid" 2>/dev/null && kill "$server_pid" 2>/dev/null
  [ -n "$silent_pid" ] && kill "$silent_pid" 2>/dev/null
  for p in "${camera_pids[@]}"; do kill "$p" 2>/dev/null; done
  if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then
    timeout 30 wineserver -k >/dev/null 2>&1
  fi
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    timeout 60 wineserver -w >/dev/null 2>&1
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  return 0
}
trap cleanup EXIT

# Polls `command` every 0.2 s until it succeeds or `seconds` pass.
poll() {
  local seconds=$1
  shift
  local tries=$((seconds * 5))
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

ensure_packages() {
  if [ "$(uname -m)" != x86_64 ]; then
    say "SKIP: needs an x86_64 host for Wine and mingw-w64"
    exit "$SKIP"
  fi
  if ! "$source_dir/scripts/install-deps.sh" "${PACKAGES[@]}" >"$work/install.log" 2>&1; then
    say "SKIP: cannot install ${PACKAGES[*]} (see $work/install.log)"
    exit "$SKIP"
  fi
}

build() {
  say "building with mingw-w64"
  if ! "$demo_dir/mingw/build.sh" "$work/mingw" "$@" >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    fail "mingw-w64 build failed (see $work/build.log)"
  fi
}

# The resources as built, decompiled by windres (texts as UTF-16 escapes, styles as numbers):
# language 2052, the two dialogs with their items, sizes and styles, the control's initial
# state, the About command string and the version block.
check_resources() {
  local rc="$work/resources.rc" missing=0 line
  x86_64-w64-mingw32-windres -J coff -O rc -i "$work/mingw/LumaviewDemo.exe" >"$rc" 2>&1 ||
    fail "cannot decompile the resources"
  while IFS= read -r line; do
    grep -qxF -- "$line" "$rc" || { say "resource line missing: $line"; missing=1; }
  done <<'EOF'
LANGUAGE 4, 2
102 DIALOGEX 0, 0, 386, 291
STYLE 0x90c800c8
EXSTYLE 0x40000
CAPTION "LumaviewDemo"
FONT 9, "MS Shell Dlg"
  CONTROL "", 1000, "{3EE661B2-44FF-467B-AF23-5660B42C8675}", 0x50010000, 0, 0, 385, 245
  PUSHBUTTON L"\x64ad\x653e", 1001, 292, 273, 36, 14, 0x50010000
  PUSHBUTTON L"\x505c\x6b62", 1002, 344, 273, 36, 14, 0x50010000
  LTEXT L"RTSP\x5730\x5740", -1, 6, 254, 31, 8, 0x50020000
  EDITTEXT 1003, 43, 252, 342, 14, 0x50810080
100 DIALOGEX 0, 0, 170, 62
STYLE 0x80c800c8
CAPTION L"\x5173\x4e8e LumaviewDemo"
  ICON 128, -1, 14, 14, 0, 0, 0x50000003
  CONTROL L"LumaviewDemo\xff0c1.0 \x7248", -1, 130, 0x50000080, 42, 14, 114, 8
  DEFPUSHBUTTON L"\x786e\x5b9a", 1, 113, 41, 50, 14, 0x50030001
102 240 /* RT_DLGINIT */
  0x37603e8L , 0x14L      , 0x0L       , 0x0L       , 0x10000L   , 0x45a9L    , 0x2c57L    ,
  101, L"\x5173\x4e8e LumaviewDemo(&A)..."
128 14 /* RT_GROUP_ICON */
 FILEVERSION 1, 0, 0, 1
 PRODUCTVERSION 1, 0, 0, 1
      VALUE "InternalName", "LumaviewDemo.exe"
      VALUE "OriginalFilename", "LumaviewDemo.exe"
    VALUE "Translation", 0x804, 1200
1 24 /* RT_MANIFEST */
EOF
  [ "$missing" -eq 0 ] || fail "the resources differ from the dialog design (see $rc)"
}

start_xvfb() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  poll 20 test -s "$work/display" || fail "Xvfb did not start (see $work/xvfb.log)"
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
}

# REG_MULTI_SZ data with one string in a REGEDIT4 file (single-byte characters).
multi_sz() {
  printf '%s\0\0' "$1" | od -An -v -tx1 | tr -s ' \n' ',' | sed 's/^,//; s/,$//'
}

# A fresh prefix in which Chinese texts render (the CJK font linked behind Tahoma, regular and
# bold) and Wine draws the title bars itself (no window manager on Xvfb).
make_prefix() {
  export WINEPREFIX="$work/prefix" WINEDEBUG='-all' WINEDLLOVERRIDES='mscoree,mshtml='
  rm -rf "$WINEPREFIX"
  say "creating the Wine prefix"
  timeout 300 wineboot -i >"$work/wineboot.out" 2>&1 || fail "wineboot failed"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  local link
  link=$(multi_sz 'wqy-microhei.ttc,WenQuanYi Micro Hei')
  cat >"$work/settings.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]
"Tahoma"=hex(7):$link
"Tahoma Bold"=hex(7):$link
EOF
  timeout 120 wine regedit /S "$(windows_path "$work/settings.reg")" >>"$work/wineboot.out" 2>&1 ||
    fail "cannot write the prefix settings"
}

windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

register_control() {
  timeout 120 wine regsvr32 "$@" /s "$(windows_path "$work/mingw/LumaviewPlayer.dll")" \
    >>"$work/wineboot.out" 2>&1 || fail "regsvr32 $* failed"
}

# Starts the demo with an empty call log; sets demo_pid.
start_demo() {
  local run=$1
  : >"$call_log"
  LUMAVIEW_PLAYER_LOG=$(windows_path "$call_log") \
    timeout 120 wine "$(windows_path "$work/mingw/LumaviewDemo.exe")" >"$work/demo-$run.out" 2>&1 &
  demo_pid=$!
}

# Prints the id of the visible window titled exactly $1 once it exists.
wait_window() {
  timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

window_gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# The system menu is a popup window of the demo without a title.
menu_open() {
  [ "$(xdotool search --onlyvisible --class '^lumaviewdemo\.exe$' 2>/dev/null | wc -l)" -gt 1 ]
}

demo_exited() { ! kill -0 "$demo_pid" 2>/dev/null; }

# Waits for the demo process to end by itself and checks its exit status.
wait_demo_exit() {
  poll 30 demo_exited || fail "the demo did not exit"
  wait "$demo_pid"
  local status=$?
  demo_pid=""
  [ "$status" -eq 0 ] || fail "the demo exited with status $status"
}

log_is() { [ "$(cat "$call_log")" = "$1" ]; }

# Waits (up to $2 seconds, default 10) until the call log holds exactly the lines given.
expect_log() {
  local expected
  expected=$(printf '%s\n' "$@")
  poll "${LOG_WAIT:-10}" log_is "$expected" || fail "call log is not as expected; wanted:
$expected"
}

# The lines the call log of the current run must hold so far; expect_more adds to them.
log_lines=()
expect_more() {
  log_lines+=("$@")
  expect_log "${log_lines[@]}"
}

pixel_is() {
  import -window "$1" "$2" 2>/dev/null &&
    [ "$(convert "$2" -format "%[pixel:p{$3,$4}]" info: 2>/dev/null)" = "$5" ]
}

# Prints the width and height of window $1 in pixels.
window_size() {
  xdotool getwindowgeometry "$1" | awk '/Geometry:/ { split($2, s, "x"); print s[1], s[2] }'
}

# Waits until the control area of window $1 shows colour $3 and keeps that screenshot as $2.
expect_control_colour() {
  local width height
  read -r width height < <(window_size "$1")
  poll 10 pixel_is "$1" "$2" $((width * 3 / 4)) $((height / 2)) "$3" ||
    fail "the control does not show $3 (see $2)"
}

# Prints the control's left, top, width and height in pixels of window $1 (the control fills
# the dialog's top from the left edge; its top follows from the bottom edge like the items').
control_rect() {
  local width height
  read -r width height < <(window_size "$1")
  awk -v w="$width" -v h="$height" -v dcx="$DLG_CX" -v dcy="$DLG_CY" -v f="$FRAME" \
    -v cx="$CTRL_CX" -v cy="$CTRL_CY" \
    'BEGIN { s = (w - 2 * f) / dcx; printf "%d %d %d %d", f, h - f - dcy * s, cx * s, cy * s }'
}

# True when pixel ($2, $3) of screenshot $1 is within 48 of the colour "r g b" in $4.
pixel_near() {
  local seen
  seen=$(convert "$1" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null | tr -dc '0-9,')
  awk -v seen="$seen" -v want="$4" 'BEGIN {
    split(seen, a, ","); split(want, b, " ");
    for (i = 1; i <= 3; i++) { d = a[i] - b[i]; if (d < -48 || d > 48) exit 1 }
  }'
}

# Screenshot of window $1 as $2 in which each bar shows its colour at its place.
bars_shown() {
  import -window "$1" "$2" 2>/dev/null || return 1
  local left top cw ch i
  read -r left top cw ch < <(control_rect "$1")
  for i in "${!BAR_COLOURS[@]}"; do
    pixel_near "$2" $((left + cw * (2 * i + 1) / 14)) $((top + ch * 3 / 8)) "${BAR_COLOURS[$i]}" ||
      return 1
  done
}

# Prints a hash of the pixels of region "x y w h" of screenshot $1.
region_hash() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

# Hash of the ball's strip (the bottom fifth of the control) of screenshot $2 of window $1.
ball_hash() {
  local left top cw ch
  read -r left top cw ch < <(control_rect "$1")
  region_hash "$2" "$left" $((top + ch * 4 / 5)) "$cw" $((ch / 5))
}

# Hash of the whole control in screenshot $2 of window $1.
control_hash() {
  local left top cw ch
  read -r left top cw ch < <(control_rect "$1")
  region_hash "$2" "$left" "$top" "$cw" "$ch"
}

# Screenshot of window $1 as $2 whose ball strip differs from hash $3.
ball_moved() {
  import -window "$1" "$2" 2>/dev/null && [ "$(ball_hash "$1" "$2")" != "$3" ]
}

# Screenshot of window $1 as $2 in which the control's message band (top left, where the
# control writes its messages) holds white text.
message_shown() {
  import -window "$1" "$2" 2>/dev/null || return 1
  local left top cw ch white
  read -r left top cw ch < <(control_rect "$1")
  white=$(convert "$2" -crop "$((cw / 2))x30+$((left + 16))+$((top + 13))" +repage \
    -fuzz 5% -fill black +opaque white -format '%[fx:mean]' info: 2>/dev/null)
  awk -v m="$white" 'BEGIN { exit !(m > 0.01) }'
}

# Clicks the centre of the dialog item whose rectangle in dialog units is x y cx cy. Pixels
# per dialog unit follow from the window width; items are placed from the bottom edge.
click_item() {
  local wid=$1 x=$2 y=$3 cx=$4 cy=$5 width height px py
  read -r width height < <(window_size "$wid")
  px=$(awk -v w="$width" -v x="$x" -v cx="$cx" -v dcx="$DLG_CX" -v f="$FRAME" \
    'BEGIN { s = (w - 2 * f) / dcx; printf "%d", f + (x + cx / 2) * s }')
  py=$(awk -v w="$width" -v h="$height" -v y="$y" -v cy="$cy" -v dcx="$DLG_CX" -v dcy="$DLG_CY" \
    -v f="$FRAME" 'BEGIN { s = (w - 2 * f) / dcx; printf "%d", h - f - (dcy - y - cy / 2) * s }')
  xdotool mousemove --window "$wid" "$px" "$py" click 1
}

# Gives window $1 the keyboard focus and types the keys that follow.
keys() {
  local wid=$1
  shift
  timeout 10 xdotool windowfocus --sync "$wid" key "$@" || fail "cannot type $* into window $wid"
}

click_play() { click_item "$1" 292 273 36 14; }
click_stop() { click_item "$1" 344 273 36 14; }

# Replaces the text of the URL field.
type_url() {
  click_item "$1" 43 252 342 14
  xdotool key --clearmodifiers End shift+Home BackSpace
  xdotool type --delay 20 "$2"
}

# Untouched field, then an edited one: play passes exactly the field's text each time.
# The first play goes through the keyboard, the second through the mouse. Neither camera can
# be reached from the test's network namespace: the control says so.
run_play() {
  say "run 1: default URL, edited URL, play"
  start_demo 1
  local wid
  wid=$(wait_window "$DEMO_TITLE")
  [ -n "$wid" ] || fail "the main dialog did not open"
  expect_log "$LOADED"
  expect_control_colour "$wid" "$work/started.png" "$STOPPED_COLOUR"
  # Focus starts on the control, first in the tab order (space there presses nothing); the next
  # tab stop is the play button.
  keys "$wid" space Tab space
  expect_log "$LOADED" "play $DEFAULT_URL" "play result 2 unreachable"
  type_url "$wid" "$EDITED_URL"
  click_play "$wid"
  expect_log "$LOADED" "play $DEFAULT_URL" "play result 2 unreachable" "play $EDITED_URL" \
    "play result 2 unreachable"
  poll 10 message_shown "$wid" "$work/main-dialog.png" ||
    fail "the control shows no message (see $work/main-dialog.png)"
  expect_control_colour "$wid" "$work/main-dialog.png" "$STOPPED_COLOUR"
  keys "$wid" alt+F4
  wait_demo_exit
}

# Stop without play in a fresh start, then the About box from the system menu.
run_stop_and_about() {
  say "run 2: stop without play, About box"
  start_demo 2
  local wid about
  wid=$(wait_window "$DEMO_TITLE")
  [ -n "$wid" ] || fail "the main dialog did not open"
  expect_log "$LOADED"
  click_stop "$wid"
  expect_log "$LOADED" "stop"
  # Wine adds its own "About Wine" (also &A) to the system menu; ours is the last item.
  keys "$wid" alt+space
  poll 10 menu_open || fail "the system menu did not open"
  xdotool key Up Return
  about=$(wait_window "$ABOUT_TITLE")
  [ -n "$about" ] || fail "the About box did not open from the system menu"
  import -window "$about" "$work/about-box.png" || fail "no screenshot of the About box"
  keys "$about" Return
  poll 10 window_gone "$ABOUT_TITLE" || fail "the About box did not close"
  keys "$wid" alt+F4
  wait_demo_exit
  expect_log "$LOADED" "stop"
}

# Without the control registered the dialog cannot open and the program ends.
run_unregistered() {
  say "run 3: control not registered"
  register_control /u
  start_demo 3
  wait_demo_exit
  expect_log ""
  grep -q 'cannot create the ActiveX control of item 1000 (HRESULT 0x80040154)' \
    "$work/demo-3.out" || fail "the demo did not report the unregistered control"
}

server_ready() { grep -q '^ready' "$work/server.out"; }

# Starts the RTSP test server on the camera's port.
start_server() {
  [ -x "${PLAYER_TEST_SERVER:-}" ] || fail "PLAYER_TEST_SERVER does not name the test server"
  "$PLAYER_TEST_SERVER" "$STREAM_PORT" /h264 >"$work/server.out" 2>&1 &
  server_pid=$!
  poll 30 server_ready || fail "the RTSP test server did not start (see $work/server.out)"
}

stop_server() {
  kill -CONT "$server_pid" 2>/dev/null
  kill "$server_pid" && wait "$server_pid"
  server_pid=""
}

silent_ready() { grep -q '^ready' "$work/silent.out"; }

# A server that takes connections and never answers.
start_silent_server() {
  python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(8)
print("ready", flush=True)
held = []
while True:
    held.append(s.accept()[0])' "$SILENT_PORT" >"$work/silent.out" 2>&1 &
  silent_pid=$!
  poll 30 silent_ready || fail "the silent server did not start"
}

# Plays $2 in window $1 and waits until it plays and shows the bars (screenshot $3).
play_stream() {
  type_url "$1" "$2"
  click_play "$1"
  expect_more "play $2" "play result 0 ok"
  poll 60 bars_shown "$1" "$3" || fail "the control does not show the bars (see $3)"
}

# The picture must not change while the server goes on sending (2 s, 50 of its frames).
expect_frozen() {
  local wid=$1 frozen
  import -window "$wid" "$work/stopped.png" || fail "no screenshot"
  frozen=$(control_hash "$wid" "$work/stopped.png")
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.2
    import -window "$wid" "$work/still.png" || fail "no screenshot"
    [ "$(control_hash "$wid" "$work/still.png")" = "$frozen" ] ||
      fail "the picture changed after stop (see $work/stopped.png, $work/still.png)"
  done
}

# The live stream: bars at their places, the ball moving, frozen after stop; a wrong path, a
# stream that stops, a server that is gone, and stop while the camera does not answer.
run_stream() {
  say "run 4: playing the test server's stream"
  start_server
  start_demo 4
  local wid moving
  wid=$(wait_window "$DEMO_TITLE")
  [ -n "$wid" ] || fail "the main dialog did not open"
  log_lines=()
  expect_more "$LOADED"
  play_stream "$wid" "$STREAM_URL" "$work/playing-1.png"
  moving=$(ball_hash "$wid" "$work/playing-1.png")
  poll 30 ball_moved "$wid" "$work/playing-2.png" "$moving" ||
    fail "the picture does not change (see $work/playing-1.png, $work/playing-2.png)"
  # Play while playing switches to the (same) URL and goes on playing.
  play_stream "$wid" "$STREAM_URL" "$work/playing-3.png"
  click_stop "$wid"
  expect_more "stop"
  expect_frozen "$wid"

  say "run 4: wrong path, stream that stops, server gone, stop while connecting"
  type_url "$wid" "rtsp://127.0.0.1:$STREAM_PORT/wrong"
  click_play "$wid"
  expect_more "play rtsp://127.0.0.1:$STREAM_PORT/wrong" "play result 4 not-found"
  poll 10 message_shown "$wid" "$work/not-found.png" || fail "no message (see $work/not-found.png)"

  play_stream "$wid" "$STREAM_URL" "$work/playing-4.png"
  kill -STOP "$server_pid"
  LOG_WAIT=60 expect_more "stream ended timeout"
  poll 10 message_shown "$wid" "$work/timeout.png" || fail "no message (see $work/timeout.png)"
  stop_server

  click_play "$wid"
  expect_more "play $STREAM_URL" "play result 3 refused"
  poll 10 message_shown "$wid" "$work/refused.png" || fail "no message (see $work/refused.png)"

  start_silent_server
  type_url "$wid" "rtsp://127.0.0.1:$SILENT_PORT/h264"
  click_play "$wid"
  click_stop "$wid"
  # Stop is taken while play waits for the camera's answer: play ends as stopped (9), well
  # before its own time-out (6) would end it.
  expect_more "play rtsp://127.0.0.1:$SILENT_PORT/h264" "stop" "play result 9 cancelled"
  keys "$wid" alt+F4
  wait_demo_exit
}

# The simulated camera (mosquitto, redis, videosvc with its steps on a pipe, rtspcam), in this
# namespace: the test advances the scenario one step at a time.
start_camera() {
  local sim=$work/sim
  rm -rf "$sim"
  mkdir -p "$sim/dev" "$sim/redis" "$sim/web"
  { cat "$source_dir/conf/mosquitto.conf"; [ "$(id -u)" != 0 ] || echo "user root"; } \
    >"$sim/mosquitto.conf"
  mosquitto -c "$sim/mosquitto.conf" >"$sim/mosquitto.log" 2>&1 &
  camera_pids+=($!)
  redis-server "$source_dir/conf/redis.conf" --dir "$sim/redis" --logfile "" \
    >"$sim/redis.log" 2>&1 &
  camera_pids+=($!)
  poll 30 port_open 5291 || fail "mosquitto did not start"
  poll 30 port_open 5299 || fail "redis did not start"
  printf '%s\n' "period 0" "1 arrive 1 京A12345" "2 arrive 2 B6D789" "3 leave 1" >"$sim/scenario.txt"
  mkfifo "$sim/steps"
  CAMERA_DEVICE_ROOT="$sim/dev" "$PLAYER_VIDEOSVC" --scenario "$sim/scenario.txt" --stdin-steps \
    --wait-recognition 0 --web-root "$sim/web" <"$sim/steps" >"$sim/videosvc.log" 2>&1 &
  camera_pids+=($!)
  exec 7>"$sim/steps"
  CAMERA_DEVICE_ROOT="$sim/dev" "$PLAYER_RTSPCAM" --addr 127.0.0.1 >"$sim/rtspcam.log" 2>&1 &
  camera_pids+=($!)
  poll 60 port_open "$STREAM_PORT" || fail "rtspcam did not start (see $sim/rtspcam.log)"
}

stop_camera() {
  exec 7>&-
  local p
  for p in "${camera_pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  camera_pids=()
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The next step of the camera's scenario.
camera_step() { echo >&7; }

# True when space $3's car body (or the ground there) shows the colour "r g b" $4 in
# screenshot $2 of window $1: the clean place of a body, row 750 of 1080, centred on the space.
space_is() {
  local left top cw ch centres=(0 370 960 1550)
  read -r left top cw ch < <(control_rect "$1")
  pixel_near "$2" $((left + cw * ${centres[$3]} / 1920)) $((top + ch * 750 / 1080)) "$4"
}

# Screenshot of window $1 as $2 in which space 1 shows colour $3 and space 2 colour $4.
spaces_show() {
  import -window "$1" "$2" 2>/dev/null && space_is "$1" "$2" 1 "$3" && space_is "$1" "$2" 2 "$4"
}

# The simulated camera's stream: its cars at their places, in their colours, as they come and
# go; frozen after stop.
run_camera() {
  say "run 6: the simulated camera's stream"
  local ground='90 90 90' beige='233 211 178' green='0 255 1' wid
  [ -x "${PLAYER_VIDEOSVC:-}" ] && [ -x "${PLAYER_RTSPCAM:-}" ] ||
    fail "PLAYER_VIDEOSVC and PLAYER_RTSPCAM must name videosvc and rtspcam"
  start_camera
  start_demo 6
  wid=$(wait_window "$DEMO_TITLE")
  [ -n "$wid" ] || fail "the main dialog did not open"
  log_lines=()
  expect_more "$LOADED"
  type_url "$wid" "$STREAM_URL"
  click_play "$wid"
  expect_more "play $STREAM_URL" "play result 0 ok"
  poll 60 spaces_show "$wid" "$work/camera-empty.png" "$ground" "$ground" ||
    fail "the empty spaces are not shown (see $work/camera-empty.png)"
  camera_step
  poll 60 spaces_show "$wid" "$work/camera-1.png" "$beige" "$ground" ||
    fail "the beige car in space 1 is not shown (see $work/camera-1.png)"
  camera_step
  poll 60 spaces_show "$wid" "$work/camera-2.png" "$beige" "$green" ||
    fail "the green car in space 2 is not shown (see $work/camera-2.png)"
  camera_step
  poll 60 spaces_show "$wid" "$work/camera-3.png" "$ground" "$green" ||
    fail "the car leaving space 1 is not shown (see $work/camera-3.png)"
  click_stop "$wid"
  expect_more "stop"
  expect_frozen "$wid"
  keys "$wid" alt+F4
  wait_demo_exit
  stop_camera
}

# 100 plays, switches, stops and stops while connecting in one process: handles, threads and
# memory come back.
run_cycles() {
  say "run 5: 100 play/stop cycles"
  [ -n "$silent_pid" ] || start_silent_server
  start_server
  timeout 900 wine "$(windows_path "$work/mingw/player_cycle_test.exe")" \
    "$(windows_path "$work/mingw/LumaviewPlayer.dll")" "$STREAM_URL" \
    "rtsp://127.0.0.1:$SILENT_PORT/h264" >"$work/cycles.out" 2>&1
  local status=$?
  cat "$work/cycles.out"
  stop_server
  [ "$status" -eq 0 ] || fail "player_cycle_test failed (see $work/cycles.out)"
}

# The build needs the network (the FFmpeg source package); the rest runs in a network
# namespace of its own.
if [ "${LUMAVIEW_UI_IN_NETNS:-}" != 1 ]; then
  ensure_packages
  build "$@"
  check_resources
  LUMAVIEW_UI_IN_NETNS=1 exec "$source_dir/scripts/in-netns.sh" bash "$0" "$work"
fi
start_xvfb
make_prefix
register_control
run_play
run_stop_and_about
run_stream
run_cycles
run_camera
run_unregistered
say "passed; screenshots in $work: main-dialog.png about-box.png playing-*.png stopped.png not-found.png timeout.png refused.png camera-*.png"
