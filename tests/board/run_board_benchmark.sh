#!/usr/bin/env bash
# Builds the Linux tree and runs the board program's benchmark (flash, RAM,
# time from a letter to the end of its reply); the figures in the README come
# from one run of this script. Options go to board_benchmark.py.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bash "$root/scripts/build.sh" linux >/dev/null
build="$root/build/linux"
exec python3 "$root/tests/board/board_benchmark.py" "$build/tools/board_simulator/board_simulator" \
  "$build/firmware/uno/balance_sen0160.elf" --letters 300 --output "$build/tests/board/board_benchmark.md" "$@"
