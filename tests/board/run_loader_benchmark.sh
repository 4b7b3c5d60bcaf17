#!/usr/bin/env bash
# Builds the Linux tree and runs the benchmark of loading the board program
# through the simulated boards' bootloaders, vardelo-host and avrdude; the
# figures in the README come from one run of this script. Options go to
# loader_benchmark.py (--runs N).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bash "$root/scripts/build.sh" linux >/dev/null
build="$root/build/linux"
exec python3 "$root/tests/board/loader_benchmark.py" "$build/tools/board_simulator/board_simulator" \
  "$build/tools/host/vardelo-host" "$build/firmware/uno/balance_sen0160.hex" \
  "$build/tools/board_simulator/optiboot/optiboot_atmega328.hex" \
  /usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_atmega328.hex \
  --output "$build/tests/board/loader_benchmark.md" "$@"
