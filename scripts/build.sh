#!/usr/bin/env bash
# Builds every tree: the Linux .so, the 32-bit and 64-bit Windows DLLs, and
# the clang tree with sanitizers and the fuzzer. Usage: build.sh [tree...]
# where a tree is linux, win32, win64 or sanitize (default: all), each a
# configure preset of CMakePresets.json building in build/<tree>.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The set-up script (apt-get, locale-gen) runs only when something is missing.
if ! missing="$(bash "$root/scripts/setup.sh" --check)"; then
  echo "build.sh: ${missing#setup: }, installed by scripts/setup.sh now"
  bash "$root/scripts/setup.sh"
fi

trees=("$@")
[ "${#trees[@]}" -gt 0 ] || trees=(linux win32 win64 sanitize)
jobs="$(nproc)"

for tree in "${trees[@]}"; do
  case "$tree" in
    linux|win32|win64|sanitize) ;;
    *) echo "build.sh: unknown tree '$tree' (linux, win32, win64, sanitize)" >&2; exit 2 ;;
  esac
  # Configured every time, so that a changed preset or option reaches the
  # tree; CMake only regenerates what changed.
  (cd "$root" && cmake --preset "$tree" >/dev/null)
  cmake --build "$root/build/$tree" -j "$jobs"
done
