# Shared by the end-to-end scripts: screenshots, polling, window regions and
# the program's own windows. Sourced; expects $shots, $work and, once the
# program runs, $app_pid and $win.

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

visible_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true; }
# The window of the program that has just taken the keyboard focus and was
# not there before: a dialog or message box. Tool tips and the windows'
# shadows never take the focus, so they are never mistaken for one.
new_window() {
  local focused
  focused=$(xdotool getwindowfocus 2>/dev/null) || return 1
  grep -qx "$focused" <<<"$known_windows" && return 1
  grep -qx "$focused" <<<"$(visible_windows)" || return 1
  dialog=$focused
}
app_gone() { ! kill -0 "$app_pid" 2>/dev/null; }


# The program's main window, whatever its title in the current language: its
# visible window of the main window's size.
find_main_window() {
  local w
  for w in $(visible_windows); do
    if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 782x516$'; then
      win=$w
      return 0
    fi
  done
  return 1
}

# Starts the copy of the program in $work/app with the given files and waits
# for its main window (sets app_pid and win).
start_program() {
  "$work/app/loopsmith" "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
  win=
  wait_for 30 "the main window" find_main_window
}

# Clicks the main window's close button and waits for the program to end.
close_program() {
  click_at 750 11
  wait_for 20 "the program to end" app_gone
  wait "$app_pid" || fail "the program ended with status $?"
  app_pid=
}
