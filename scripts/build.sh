#!/usr/bin/env bash
# Builds every tree: the Linux .so, the 32-bit and 64-bit Windows DLLs, and
# the clang tree with sanitizers and the fuzzer. Usage: build.sh [tree...]
# where a tree is linux, win32, win64 or sanitize (default: all).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"

trees=("$@")
[ "${#trees[@]}" -gt 0 ] || trees=(linux win32 win64 sanitize)
jobs="$(nproc)"

configure() {
  local tree="$1"; shift
  local dir="$root/build/$tree"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$jobs"
}

for tree in "${trees[@]}"; do
  case "$tree" in
    linux) configure linux ;;
    win32) configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" ;;
    win64) configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake" ;;
    sanitize) CC=clang-14 CXX=clang++-14 configure sanitize -DVARDELO_SANITIZE=ON -DVARDELO_FUZZ=ON ;;
    *) echo "build.sh: unknown tree '$tree' (linux, win32, win64, sanitize)" >&2; exit 2 ;;
  esac
done
