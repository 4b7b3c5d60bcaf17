#!/usr/bin/env bash
# with_xvfb.sh CMD ARGS...
#
# Starts a private Xvfb (1024x768x24) on a display number it picks itself,
# runs CMD with DISPLAY pointing at it, and stops the server afterwards,
# also when CMD fails or the script is interrupted. Exit status: CMD's;
# 77 (CTest's skip code) when Xvfb is not installed (1 under CI, see
# skip.sh); 1 when it does not start.
set -euo pipefail

. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/skip.sh"
readonly start_deadline_s=20

if [ "$#" -eq 0 ]; then
  echo "usage: with_xvfb.sh CMD [ARGS...]" >&2
  exit 2
fi
if ! command -v Xvfb >/dev/null; then
  skip_test "with_xvfb.sh: Xvfb is not installed"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vardelo-xvfb.XXXXXX")
xvfb_pid=
cmd_pid=
cleanup() {
  if [ -n "$cmd_pid" ]; then kill -TERM "$cmd_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb writes the display number it bound, then a newline, once it accepts
# clients; reading the fifo waits for exactly that (or for its early death).
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_number=
read -r -t "$start_deadline_s" display_number <"$work/display" || true
if [ -z "$display_number" ]; then
  echo "with_xvfb.sh: Xvfb did not start within ${start_deadline_s} s:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display_number"

# CMD runs as a child (not exec) so that the server is stopped after it;
# waiting in the background keeps the traps responsive.
status=0
"$@" <&0 &
cmd_pid=$!
wait "$cmd_pid" || status=$?
cmd_pid=
exit "$status"
