#!/usr/bin/env bash
# End-to-end test of LumaviewDemo: builds the demo and the stand-in player control with
# mingw-w64, runs the demo on Wine under Xvfb and drives it through X as a user would
# (xdotool), reading what the demo asked of the control from the control's call log.
#
# Usage: wine-ui-test.sh WORK_DIR [CMake arguments for the mingw-w64 build]
# WORK_DIR receives the build, a private Wine prefix, the logs and the screenshots
# main-dialog.png and about-box.png.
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
# Background colours of the stand-in control: stopped, playing.
readonly STOPPED_COLOUR='srgb(48,48,48)'
readonly PLAYING_COLOUR='srgb(0,104,56)'
# Dialog size in dialog units and the frame Wine draws around a modal-frame dialog (pixels).
readonly DLG_CX=386 DLG_CY=291 FRAME=3

here=$(cd "$(dirname "$0")" && pwd)
demo_dir=$(cd "$here/.." && pwd)
source_dir=${PARKCAM_SOURCE_DIR:-$(cd "$demo_dir/../.." && pwd)}
work=${1:?usage: wine-ui-test.sh WORK_DIR [CMake arguments]}
shift
mkdir -p "$work"
work=$(cd "$work" && pwd)

xvfb_pid=""
demo_pid=""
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

# Waits until the call log holds exactly the lines given.
expect_log() {
  local expected
  expected=$(printf '%s\n' "$@")
  poll 10 log_is "$expected" || fail "call log is not as expected; wanted:
$expected"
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
# The first play goes through the keyboard, the second through the mouse.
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
  expect_log "$LOADED" "play $DEFAULT_URL"
  type_url "$wid" "$EDITED_URL"
  click_play "$wid"
  expect_log "$LOADED" "play $DEFAULT_URL" "play $EDITED_URL"
  expect_control_colour "$wid" "$work/main-dialog.png" "$PLAYING_COLOUR"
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

ensure_packages
build "$@"
check_resources
start_xvfb
make_prefix
register_control
run_play
run_stop_and_about
run_unregistered
say "passed; screenshots: $work/main-dialog.png $work/about-box.png"
