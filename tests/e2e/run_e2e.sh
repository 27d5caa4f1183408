#!/usr/bin/env bash
# The desktop program driven as a person would, on a real X server: three
# files named on the command line, one entry unchecked by its mark, one
# dragged to a new place, size, delay and size mode typed and clicked,
# Play and Stop, Ctrl+S and a name typed into the save dialog. The saved GIF
# must equal, byte for byte, what loopsmith-cli exports from the same list
# with the same settings. A screenshot follows every step (BUILD/e2e/).
#
#   tests/e2e/run_e2e.sh [BUILD_DIR]      BUILD_DIR defaults to build
#
# Starts its own X server through xvfb-run; needs xdotool, ImageMagick and
# ffmpeg (scripts/deps.sh installs them).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

if [ -z "${LOOPSMITH_E2E_XVFB:-}" ]; then
  export LOOPSMITH_E2E_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" "$0" "$build"
fi

app_bin=$build/bin/loopsmith
cli=$build/bin/loopsmith-cli
shots=$build/e2e
work=$(mktemp -d /tmp/loopsmith-e2e.XXXXXX)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "e2e: FAILED: $*" >&2
  [ -f "$work/app.log" ] && { echo "--- program output" >&2; cat "$work/app.log" >&2; }
  echo "screenshots: $shots" >&2
  exit 1
}

# --- The window's geometry (window coordinates) ---
# The strip sits inside Panel1 (10, 119) behind its 1-pixel border; cells are
# 120 x 120, the first 5 pixels in, one every 125; the check mark is the
# 16 x 16 square 18 pixels above a cell's bottom at its left edge.
strip_x=11 strip_y=120
cell_left() { echo $((strip_x + 5 + 125 * $1)); }
cell_top=$((strip_y + 6))
cell_bottom=$((cell_top + 120))
mark_y=$((cell_bottom - 18 + 8))
width_edit=(640 316) height_edit=(640 340) delay_edit=(640 368)
fit_radio=(604 394)                 # RadioGroupSize at 532, 383: items a quarter of 239 wide
play_button=(62 438)                # BtnPlay at 7, 119 inside Panel2 (10, 278), 90 x 82
away=(600 70)                       # a point of the drag band with no hint

# --- Helpers ---
step=0
shot() {
  step=$((step + 1))
  import -window root "$(printf '%s/%02d-%s.png' "$shots" "$step" "$1")"
}

# Polls a command until it succeeds or the seconds run out.
wait_for() {
  local seconds=$1 what=$2; shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out after ${seconds}s waiting for $what"
    sleep 0.2
  done
}

# A checksum of a rectangle of the window (x y w h, window coordinates).
region_sum() {
  import -window "$win" -crop "$3x$4+$1+$2" +repage rgb:- 2>/dev/null | md5sum | cut -c1-32
}

# True once the rectangle reads the same three times in a row.
stable_count=0 stable_last=
region_settled() {
  local now
  now=$(region_sum "$@")
  if [ "$now" = "$stable_last" ]; then stable_count=$((stable_count + 1)); else stable_count=0; fi
  stable_last=$now
  sleep 0.3
  ((stable_count >= 2))
}
wait_settled() {
  local seconds=$1 what=$2; shift 2
  stable_count=0 stable_last=
  wait_for "$seconds" "$what to settle" region_settled "$@"
}

# The mean brightness (0..1) of a rectangle of the window.
region_mean() {
  import -window "$win" -crop "$3x$4+$1+$2" +repage -colorspace gray -format '%[fx:mean]' info:
}
mark_drawn() { awk -v m="$(region_mean "$(cell_left 0)" $((cell_bottom - 18)) 16 16)" 'BEGIN { exit !(m < 0.9) }'; }

click_at() { xdotool mousemove --window "$win" "$1" "$2" click 1; }

# Click into a spin edit, select all, type the value and leave with Tab.
set_spin() {
  click_at "$1" "$2"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 40 "$3"
  xdotool key Tab
}

# Press on cell `from`, move in small steps to the column of `to`, release.
drag_entry() {
  local x0=$(($(cell_left "$1") + 60)) y=$((cell_top + 50))
  local x1=$((strip_x + 125 * $2 + 60))
  xdotool mousemove --window "$win" "$x0" "$y" mousedown 1
  local dir=$((x1 > x0 ? 1 : -1)) x=$x0
  while (((x1 - x) * dir > 0)); do
    x=$((x + dir * 8)); (((x1 - x) * dir < 0)) && x=$x1
    xdotool mousemove --window "$win" "$x" $((y + 3))
    sleep 0.02
  done
  sleep 0.3
  xdotool mouseup 1
}

# A visible window of the program that was not there before (the shadow is).
visible_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true; }
new_window() {
  local w
  for w in $(visible_windows); do
    grep -qx "$w" <<<"$known_windows" || { dialog=$w; return 0; }
  done
  return 1
}
app_gone() { ! kill -0 "$app_pid" 2>/dev/null; }

# --- Inputs and a fresh program folder, so no earlier options apply ---
mkdir -p "$shots" "$work/app" "$work/config"
mkdir -m 700 "$work/runtime"
rm -f "$shots"/*.png "$shots"/*.gif
cp "$app_bin" "$work/app/"
cp -r "$build/bin/Languages" "$build/bin/sup" "$work/app/"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime

samples=$root/data/samples
gif=$work/three.gif png=$samples/frame1.png clip=$work/clip.mp4
"$cli" export -o "$gif" --width 64 --height 48 --delay 100 \
  "$samples/frame0.png" "$samples/frame3.png" "$samples/frame6.png" 2>/dev/null
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=4 -t 1 -pix_fmt yuv420p "$clip"

# The entries the three files expand into, FRAME<TAB>FILE, in list order.
mapfile -t entries < <("$cli" frames "$gif" "$png" "$clip" |
  sed -E 's/.*"file":"([^"]*)","frame":([0-9]+).*/\2\t\1/')
((${#entries[@]} >= 6)) || fail "expected at least 6 entries, got ${#entries[@]}"
checked=()
for _ in "${entries[@]}"; do checked+=(1); done

# --- The window ---
"$work/app/loopsmith" "$gif" "$png" "$clip" >"$work/app.log" 2>&1 &
app_pid=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --pid "$app_pid" --name '^Loopsmith$' | head -1) ||
  fail "the main window did not appear"
[ -n "$win" ] || fail "the main window did not appear"
wait_for 60 "the first entry" mark_drawn
xdotool mousemove --window "$win" "${away[@]}"
wait_settled 60 "adding" 0 112 782 190
shot started

# Uncheck entry 1 by its mark.
click_at $(($(cell_left 1) + 8)) "$mark_y"
checked[1]=0
wait_settled 10 "the strip" "$strip_x" "$strip_y" 760 150
shot unchecked

# Drag entry 3 before entry 1.
drag_entry 3 1
moved=("${entries[3]}") moved_checked=("${checked[3]}")
entries=("${entries[0]}" "${moved[0]}" "${entries[1]}" "${entries[2]}" "${entries[@]:4}")
checked=("${checked[0]}" "${moved_checked[0]}" "${checked[1]}" "${checked[2]}" "${checked[@]:4}")
xdotool mousemove --window "$win" "${away[@]}"
wait_settled 10 "the strip" "$strip_x" "$strip_y" 760 150
shot dragged

# Output settings: 160 x 90, 150 ms, "Fit".
width=160 height=90 delay=150 mode=fit
set_spin "${width_edit[@]}" "$width"
set_spin "${height_edit[@]}" "$height"
set_spin "${delay_edit[@]}" "$delay"
click_at "${fit_radio[@]}"
xdotool mousemove --window "$win" "${away[@]}"
wait_settled 10 "the preview" 10 278 517 204
shot settings

# Play for a moment, then Stop.
play_idle=$(region_sum 17 397 90 82)
click_at "${play_button[@]}"
xdotool mousemove --window "$win" "${away[@]}"
# Playing once the button has changed and the frames move in the preview area.
playing_now() {
  [ "$(region_sum 17 397 90 82)" != "$play_idle" ] || return 1
  local before
  before=$(region_sum 120 290 400 180)
  sleep 0.3
  [ "$(region_sum 120 290 400 180)" != "$before" ]
}
wait_for 30 "playback to start" playing_now
shot playing
click_at "${play_button[@]}"
xdotool mousemove --window "$win" "${away[@]}"
play_shown() { [ "$(region_sum 17 397 90 82)" = "$play_idle" ]; }
wait_for 30 "playback to stop" play_shown
shot stopped

# Ctrl+S, the name typed into the save dialog, Enter.
actual=$work/out/actual.gif
mkdir -p "$work/out"
xdotool mousemove --window "$win" "${away[@]}"
known_windows=$(visible_windows)
xdotool key --clearmodifiers ctrl+s
dialog=
wait_for 20 "the save dialog" new_window
sleep 0.5
shot save-dialog
xdotool mousemove --window "$dialog" 20 20
xdotool type --delay 20 "$actual"
xdotool key Return
wait_for 120 "the saved file" test -s "$actual"
xdotool mousemove --window "$win" "${away[@]}"
wait_settled 60 "the export" 0 112 782 190
shot saved

# Close the window by its close button: the options must be written.
click_at 750 11
wait_for 20 "the program to end" app_gone
wait "$app_pid" || fail "the program ended with status $?"
app_pid=
options=$work/app/Options.ini
[ -f "$options" ] || fail "no Options.ini was written beside the program"
for want in "Width=$width" "Height=$height" "DelayTime=$delay" "Type=1"; do
  grep -qx "$want" "$options" || fail "Options.ini lacks $want: $(tr '\n' ' ' <"$options")"
done

# --- The same list and settings through the command line ---
list=$work/entries.txt
: >"$list"
for i in "${!entries[@]}"; do
  ((checked[i])) && printf '%s\n' "${entries[i]}" >>"$list"
done
expected=$work/out/expected.gif
"$cli" export --entries "$list" -o "$expected" --width "$width" --height "$height" \
  --delay "$delay" --mode "$mode" 2>/dev/null || fail "loopsmith-cli export failed"
if ! cmp "$actual" "$expected"; then
  echo "--- the checked entries as the window was told (FRAME<TAB>FILE)" >&2
  cat "$list" >&2
  echo "--- the frames of the window's file" >&2
  "$cli" frames "$actual" >&2 || true
  echo "--- the frames of loopsmith-cli's file" >&2
  "$cli" frames "$expected" >&2 || true
  cp "$actual" "$expected" "$shots/"
  fail "the saved GIF differs from loopsmith-cli's export (both copied to $shots)"
fi
echo "e2e: passed ($(wc -l <"$list") frames, ${width}x${height}, ${delay} ms, $mode); screenshots in $shots"
