#!/usr/bin/env bash
# Builds the Linux tree and runs the benchmarks; the figures in the README
# come from one run of this script.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bash "$root/scripts/build.sh" linux >/dev/null
exec "$root/tests/support/hermetic.sh" setsid -w env -u DISPLAY \
  "$root/build/linux/tests/bench/bench_measurement" "$root/build/linux/src/vardelo_arduino_SEN0160.so" "$@"
