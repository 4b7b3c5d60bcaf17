#!/usr/bin/env bash
# The library's main job on a simulated scale: builds the Linux tree, starts
# the scale's own board program (firmware/balance_sen0160) on a simulated
# Arduino Uno with three load cells, and reads the three masses through the
# library's exports with the host tool, once a second for a few seconds.
#
#   scripts/run.sh [host tool options]      (default: --read 0,1,2 --count 6)
#   scripts/run.sh --scale-simulator[=OPTIONS] [host tool options]
#       the scale simulator instead of the board program, for its fault
#       scenarios: OPTIONS go to it, e.g. --scale-simulator="--mode late:500"
#       (build/linux/tools/scale_simulator/scale_simulator --help lists them)
#   scripts/run.sh --help                   this text, then the host tool's options
#
# VARDELO_RUN_TREE=DIR runs the programs of another Linux build tree (built
# there with cmake --build) instead of building build/linux.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

simulator=board
simulator_options=()
if [ "${1:-}" = --scale-simulator ] || [[ "${1:-}" == --scale-simulator=* ]]; then
  simulator=scale
  [ "$1" = --scale-simulator ] || read -r -a simulator_options <<<"${1#--scale-simulator=}"
  shift
fi
options=("$@")
[ "${#options[@]}" -gt 0 ] || options=(--read 0,1,2 --count 6)

if [ -n "${VARDELO_RUN_TREE:-}" ]; then
  build="$VARDELO_RUN_TREE"
  cmake --build "$build" >/dev/null
else
  build="$root/build/linux"
  bash "$root/scripts/build.sh" linux >/dev/null
fi
host=("$build/tools/host/vardelo-host" "$build/src/vardelo_arduino_SEN0160.so")

if [ "${options[0]}" = --help ]; then
  sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
  echo
  exec "${host[0]}" --help
fi

if [ "$simulator" = board ]; then
  simulated=(board "$build/tools/board_simulator/board_simulator" "$build/firmware/uno/balance_sen0160.elf")
else
  simulated=(scale "$build/tools/scale_simulator/scale_simulator" "${simulator_options[@]}")
fi
# The library probes the machine's serial ports at load; the demo runs in a
# private /dev where only the simulated scale is plugged in.
exec "$root/tests/support/hermetic.sh" python3 "$root/scripts/demo.py" "${simulated[@]}" -- \
  "${host[@]}" "${options[@]}"
