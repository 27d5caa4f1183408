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

source "$root/tests/e2e/e2e_lib.sh"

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
start_program "$gif" "$png" "$clip"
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
close_program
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
