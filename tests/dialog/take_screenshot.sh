#!/usr/bin/env bash
# take_screenshot.sh WINE_RUN SHOW_PROGRAM OUTPUT.png
#
# Runs SHOW_PROGRAM (show_port_dialog.exe) through WINE_RUN on the display
# in DISPLAY, photographs the whole screen with ImageMagick once the dialog
# is up and typed into, until the picture holds a dialog-sized patch of
# button face where the dialog is, then lets the program answer it.
# Exit status: 0 when all went well; 77 when ImageMagick is missing.
set -euo pipefail

# Generous: a loaded machine with two cores may take that long.
readonly ready_deadline_s=120
# Wine hands the painted window to the X server a moment after the program
# saw it painted, so the first picture may come too early.
readonly picture_deadline_s=60
if [ "$#" -ne 3 ]; then
  echo "usage: take_screenshot.sh WINE_RUN SHOW_PROGRAM OUTPUT.png" >&2
  exit 2
fi
wine_run=$1
program=$2
output=$3
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../support/skip.sh"
if ! command -v import >/dev/null || ! command -v convert >/dev/null; then
  skip_test "take_screenshot.sh: ImageMagick (import, convert) is not installed"
fi

work=$(mktemp -d "$(dirname "$output")/screenshot.XXXXXX")
program_pid=
cleanup() {
  if [ -n "$program_pid" ]; then kill -TERM "$program_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The program sees this tree through Wine's Z: drive.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

rm -f "$output"
"$wine_run" "$program" "$(windows_path "$work/ready")" "$(windows_path "$work/taken")" &
program_pid=$!

start=$SECONDS
while [ ! -e "$work/ready" ]; do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    echo "take_screenshot.sh: $program ended before showing the dialog" >&2
    exit 1
  fi
  if [ $((SECONDS - start)) -ge "$ready_deadline_s" ]; then
    echo "take_screenshot.sh: no dialog within ${ready_deadline_s} s" >&2
    exit 1
  fi
  sleep 0.1
done

# The dialog is centred: its 300x130 rectangle, minus the caption and the
# controls, is mostly the button-face grey, never the black of the empty root.
shows_dialog() {
  local screen_width screen_height left top strip
  read -r screen_width screen_height < <(identify -format '%w %h\n' "$output") || return 1
  left=$((screen_width / 2 - 150))
  top=$((screen_height / 2 - 65))
  # A strip of the client area below the OK button.
  strip="280x8+$((left + 10))+$((top + 130 - 14))"
  mean=$(convert "$output" -crop "$strip" +repage -colorspace Gray -format '%[fx:mean]' info:) || return 1
  spread=$(convert "$output" -crop "300x130+$left+$top" +repage -colorspace Gray -format '%[fx:standard_deviation]' info:) || return 1
  awk -v m="$mean" -v s="$spread" 'BEGIN { exit !(m > 0.6 && s > 0.05) }'
}

mean=none
spread=none
start=$SECONDS
until import -window root "$output" && shows_dialog; do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    echo "take_screenshot.sh: $program ended before its dialog was photographed" >&2
    exit 1
  fi
  if [ $((SECONDS - start)) -ge "$picture_deadline_s" ]; then
    echo "take_screenshot.sh: $output: background strip mean $mean, dialog spread $spread" >&2
    echo "take_screenshot.sh: the picture does not show the dialog where expected within ${picture_deadline_s} s" >&2
    exit 1
  fi
  sleep 0.2
done
echo "take_screenshot.sh: $output: background strip mean $mean, dialog spread $spread"
touch "$work/taken"
status=0
wait "$program_pid" || status=$?
program_pid=
if [ "$status" -ne 0 ]; then
  echo "take_screenshot.sh: $program exited with $status (the dialog did not return the typed name)" >&2
  exit 1
fi
