#!/usr/bin/env bash
# The library's main job on a simulated scale: builds the Linux tree, starts
# the scale simulator, and reads the three masses through the library's
# exports with the host tool, once a second for a few seconds.
#   scripts/run.sh [host tool options]     (default: --read 0,1,2 --count 6)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" linux >/dev/null

build="$root/build/linux"
options=("$@")
[ "${#options[@]}" -gt 0 ] || options=(--read 0,1,2 --count 6)

# The library probes the machine's serial ports at load; the demo runs in a
# private /dev where only the simulated scale is plugged in.
exec "$root/tests/support/hermetic.sh" python3 "$root/scripts/demo.py" \
  "$build/tools/scale_simulator/scale_simulator" -- \
  "$build/tools/host/vardelo-host" "$build/src/vardelo_arduino_SEN0160.so" "${options[@]}"
