#!/usr/bin/env bash
# The library's main job on a simulated scale: builds the Linux tree, starts
# the scale's own board program (firmware/balance_sen0160) on a simulated
# Arduino Uno with three load cells, and reads the three masses through the
# library's exports with the host tool, once a second for a few seconds.
#
#   scripts/run.sh [host tool options]      (default: --read 0,1,2 --count 6;
#       options that only tune the reading, e.g. --wait 100, keep it)
#   scripts/run.sh --scale-simulator[=OPTIONS] [host tool options]
#       the scale simulator instead of the board program, for its fault
#       scenarios: OPTIONS go to it, e.g. --scale-simulator="--mode late:900"
#       (build/linux/tools/scale_simulator/scale_simulator --help lists them)
#   scripts/run.sh --help                   this text, then the host tool's options
# Ctrl-C ends the readings (the host tool says "arrêt demandé").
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
# Options that only tune the reading (--wait 100, --journal FILE) still read:
# the reading and its count are added unless the options say what to do.
action_given=false
count_given=false
for option in "${options[@]}"; do
  case "$option" in
    --read|--read=*|-r|--list|-l|--help|-h|--version|-V) action_given=true ;;
    --count|--count=*|-n) count_given=true ;;
  esac
done
if ! $action_given; then
  options=(--read 0,1,2 "${options[@]}")
  $count_given || options+=(--count 6)
fi

if [ -n "${VARDELO_RUN_TREE:-}" ]; then
  build="$VARDELO_RUN_TREE"
else
  build="$root/build/linux"
fi
host=("$build/tools/host/vardelo-host" "$build/src/vardelo_arduino_SEN0160.so")

# Help before any build: what run.sh does, then the host tool's own options
# once it has been built.
if [ "${options[0]}" = --help ] || [ "${options[0]}" = -h ]; then
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
  echo
  if [ -x "${host[0]}" ]; then
    echo "Options of vardelo-host, the host tool that run.sh starts:"
    "${host[0]}" --help
  else
    echo "The options of vardelo-host are listed here once it is built (bash scripts/build.sh linux)."
  fi
  exit 0
fi

# The first build takes a few minutes: say so, and show its progress at a
# terminal; unattended, only the outcome.
started=$(date +%s)
echo "run.sh: building $build (the first time takes a few minutes)..." >&2
build_log=$(mktemp "${TMPDIR:-/tmp}/vardelo-run-build.XXXXXX")
trap 'rm -f "$build_log"' EXIT
build_status=0
if [ -n "${VARDELO_RUN_TREE:-}" ]; then
  build_command=(cmake --build "$build")
else
  build_command=(bash "$root/scripts/build.sh" linux)
fi
if [ -t 2 ]; then
  "${build_command[@]}" 2>&1 | tee "$build_log" >&2 || build_status=$?
else
  "${build_command[@]}" >"$build_log" 2>&1 || build_status=$?
fi
if [ "$build_status" -ne 0 ]; then
  tail -n 40 "$build_log" >&2
  echo "run.sh: the build failed (see above)" >&2
  exit 1
fi
echo "run.sh: built in $(( $(date +%s) - started )) s" >&2

if [ "$simulator" = board ]; then
  simulated=(board "$build/tools/board_simulator/board_simulator" "$build/firmware/uno/balance_sen0160.elf")
else
  simulated=(scale "$build/tools/scale_simulator/scale_simulator" "${simulator_options[@]}")
fi
# The library probes the machine's serial ports at load; the demo runs in a
# private /dev where only the simulated scale is plugged in.
"$root/tests/support/hermetic.sh" python3 "$root/scripts/demo.py" "${simulated[@]}" -- \
  "${host[@]}" "${options[@]}"
