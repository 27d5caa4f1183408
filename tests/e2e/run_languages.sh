#!/usr/bin/env bash
# Every window of the desktop program in every language, on a real X server:
# the main window, the add-mode dialog with its insert picker, the properties
# dialog and a question box, one screenshot each under BUILD/e2e/languages/
# (Language-window.png), for a person to look at. The first run has a
# compositing manager, so the main window must cast its shadow. Fails when a
# window or the shadow does not appear, or the program does not end cleanly.
#
#   tests/e2e/run_languages.sh [BUILD_DIR]      BUILD_DIR defaults to build
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

if [ -z "${LOOPSMITH_E2E_XVFB:-}" ]; then
  export LOOPSMITH_E2E_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" "$0" "$build"
fi

cli=$build/bin/loopsmith-cli
shots=$build/e2e/languages
work=$(mktemp -d /tmp/loopsmith-languages.XXXXXX)
app_pid= compositor=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$compositor" ] && kill "$compositor" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/tests/e2e/e2e_lib.sh"

mkdir -p "$shots" "$work/app" "$work/config"
mkdir -m 700 "$work/runtime"
rm -f "$shots"/*.png
cp "$build/bin/loopsmith" "$work/app/"
cp -r "$build/bin/Languages" "$build/bin/sup" "$work/app/"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime

samples=$root/data/samples
gif=$work/three.gif png=$samples/frame1.png
"$cli" export -o "$gif" --width 64 --height 48 --delay 100 \
  "$samples/frame0.png" "$samples/frame3.png" "$samples/frame6.png" 2>/dev/null

# Screenshot of one window of the program, cropped to it.
shoot_window() { import -window "$1" "$shots/$2.png"; }

# Waits for a window the program did not show before, screenshots it, closes
# it with Escape and waits until it is gone.
shoot_new_window() {
  local name=$1
  dialog=
  wait_for 20 "the $name" new_window
  sleep 0.6
  shoot_window "$dialog" "$name"
  xdotool key Escape
  dialog_gone() { ! grep -qx "$dialog" <<<"$(visible_windows)"; }
  wait_for 10 "the $name to close" dialog_gone
}

# The screen's pixel (x y) as "r g b".
screen_pixel() {
  import -window root -crop "1x1+$1+$2" +repage -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}

# With a compositing manager the main window casts its blue halo: the screen
# just below the window's bottom edge turns from the root's grey to blue.
check_shadow() {
  local x y
  eval "$(xdotool getwindowgeometry --shell "$win")"
  x=$((X + WIDTH / 2)) y=$((Y + HEIGHT + 3))
  halo_shown() { read -r r g b <<<"$(screen_pixel "$x" "$y")"; ((b > r + 8)); }
  wait_for 10 "the window's shadow" halo_shown
  import -window root "$shots/English-0-desktop-shadow.png"
}

languages=(English Spanish German Italian French Chinese Japanese)
for number in 1 2 3 4 5 6 7; do
  language=${languages[number - 1]}
  printf '[LANGUAGE]\nDefault=%d\n' "$number" >"$work/app/Options.ini"
  compositor=
  if ((number == 1)) && command -v xcompmgr >/dev/null; then
    xcompmgr >/dev/null 2>&1 &
    compositor=$!
    sleep 0.5
  fi
  start_program "$gif" "$png"
  wait_for 60 "the first entry" mark_drawn
  xdotool mousemove --window "$win" "${away[@]}"
  wait_settled 60 "adding" 0 112 782 190
  [ -z "$compositor" ] || check_shadow
  shoot_window "$win" "$language-1-main"

  # The add-mode dialog: Ctrl+O, a file named in the file dialog, then the
  # insert picker opened by its radio button. A click on the strip's empty
  # end first makes the window active, as the shortcut needs.
  click_at 700 170
  known_windows=$(visible_windows)
  xdotool key --clearmodifiers ctrl+o
  dialog=
  wait_for 20 "the open dialog" new_window
  sleep 0.5
  xdotool type --delay 20 "$png"
  # The file dialog may still be up when the add-mode dialog shows.
  known_windows+=$'\n'$dialog
  xdotool key Return
  dialog=
  wait_for 20 "the add-mode dialog" new_window
  sleep 0.3
  xdotool mousemove --window "$dialog" 32 128 click 1
  sleep 0.6
  shoot_window "$dialog" "$language-2-add"
  xdotool key Escape
  sleep 0.5

  # The properties dialog of the first entry, from its popup menu's last item.
  known_windows=$(visible_windows)
  xdotool mousemove --window "$win" $(($(cell_left 0) + 60)) $((cell_top + 50)) click 3
  sleep 0.5
  xdotool key Up Return
  shoot_new_window "$language-3-properties"

  # A question: Delete on the selected entry asks first; Escape answers No.
  xdotool mousemove --window "$win" $(($(cell_left 0) + 60)) $((cell_top + 50)) click 1
  known_windows=$(visible_windows)
  xdotool key Delete
  shoot_new_window "$language-4-question"

  xdotool mousemove --window "$win" "${away[@]}"
  close_program
  if [ -n "$compositor" ]; then
    kill "$compositor"
    wait "$compositor" 2>/dev/null || true
    compositor=
  fi
done
echo "e2e languages: passed; screenshots in $shots"
