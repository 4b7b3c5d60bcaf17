#!/usr/bin/env bash
# run_win_serial_test.sh SIMULATOR WINE_RUN PROGRAM [ARGS...]
#
# Runs a cross-built serial test program under Wine against simulated scales.
# Inside the private /dev of hermetic.sh it starts scale simulators on
# pseudo-terminals, maps COM ports to them through wine_run.sh, tells the
# program which port is which through VARDELO_TEST_* variables, and stops the
# simulators afterwards. Exit status: the program's (77 when no private /dev
# can be made here).
#
#   COM4   a scale answering A with "A:45.60 g\r\n", its terminal left as
#          an earlier Wine probe leaves it                 VARDELO_TEST_LEFT_*
#   COM5   a scale answering A with "A:12.35 g\r\n"        VARDELO_TEST_SCALE_*
#   COM6   a second scale answering "A:99.00 g\r\n"        VARDELO_TEST_OTHER_*
#   COM7   a scale that answers once and disappears        VARDELO_TEST_VANISHING_*
#   COM8   a regular file, not a serial port               VARDELO_TEST_FILE_*
#   COM9   nothing                                         VARDELO_TEST_MISSING_PORT
#   "COM" followed by 56 digits (59 characters): the first scale again,
#          VARDELO_TEST_LONG_PORT
set -euo pipefail

self=$(readlink -f "${BASH_SOURCE[0]}")
if [ "$#" -lt 3 ]; then
  echo "usage: run_win_serial_test.sh SIMULATOR WINE_RUN PROGRAM [ARGS...]" >&2
  exit 2
fi
simulator=$1
wine_run=$2
shift 2

if [ "${VARDELO_HERMETIC:-}" != 1 ]; then
  exec "$(dirname "$(readlink -f "$wine_run")")/hermetic.sh" "$self" "$simulator" "$wine_run" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/serial-win.XXXXXX")
simulator_pids=()
cleanup() {
  local pid
  for pid in "${simulator_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_scale NAME ARGS...: starts a simulator and sets scale_path to its pty.
start_scale() {
  local name=$1
  shift
  "$simulator" --log "$work/$name.log" "$@" </dev/null >"$work/$name.out" &
  simulator_pids+=("$!")
  # The first line is the terminal's path; wait for it, with a deadline.
  local tries
  for ((tries = 0; tries < 1000; tries++)); do
    if [ "$(wc -l <"$work/$name.out")" -ge 1 ]; then
      scale_path=$(head -n 1 "$work/$name.out")
      return 0
    fi
    if ! kill -0 "${simulator_pids[-1]}" 2>/dev/null; then break; fi
    sleep 0.01
  done
  echo "run_win_serial_test.sh: the $name simulator did not start" >&2
  exit 1
}

# A Unix path as the program opens it under Wine (drive Z: is the root).
windows_path() {
  local path=$1
  printf 'Z:%s' "${path//\//\\}"
}

start_scale scale --mass A=12.35
scale_pty=$scale_path
start_scale other --mass A=99.00
other_pty=$scale_path
start_scale vanishing --mode vanish:1
vanishing_pty=$scale_path
start_scale left --mass A=45.60
left_pty=$scale_path
# Wine's own terminal mode for a port opened with parity, as a run that never
# opened the working link leaves it: the probe's speed, breaks ignored,
# parity checked, no flush on signals, reads that never wait.
stty -F "$left_pty" 38400 ignbrk inpck noflsh min 0
printf 'not a serial port\n' >"$work/not_a_port.txt"

long_port="COM$(printf '0%.0s' $(seq 1 55))7"

export VARDELO_WINE_COM="COM4=$left_pty COM5=$scale_pty COM6=$other_pty COM7=$vanishing_pty COM8=$work/not_a_port.txt $long_port=$scale_pty"
export VARDELO_TEST_LEFT_PORT=COM4 VARDELO_TEST_LEFT_LOG=$(windows_path "$work/left.log")
export VARDELO_TEST_SCALE_PORT=COM5 VARDELO_TEST_SCALE_LOG=$(windows_path "$work/scale.log")
export VARDELO_TEST_OTHER_PORT=COM6 VARDELO_TEST_OTHER_LOG=$(windows_path "$work/other.log")
export VARDELO_TEST_VANISHING_PORT=COM7 VARDELO_TEST_VANISHING_LOG=$(windows_path "$work/vanishing.log")
export VARDELO_TEST_FILE_PORT=COM8 VARDELO_TEST_FILE_PATH=$(windows_path "$work/not_a_port.txt")
export VARDELO_TEST_MISSING_PORT=COM9
export VARDELO_TEST_LONG_PORT=$long_port

status=0
"$wine_run" "$@" || status=$?
exit "$status"
