#!/usr/bin/env bash
# Builds every tree and runs all their tests. Usage: test.sh [tree...]
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
trees=("$@")
[ "${#trees[@]}" -gt 0 ] || trees=(linux win32 win64 sanitize)

bash "$root/scripts/build.sh" "${trees[@]}" || { echo "test.sh: build failed" >&2; exit 1; }

status=0
for tree in "${trees[@]}"; do
  echo "=== tests of the $tree tree"
  if ! ctest --test-dir "$root/build/$tree" --output-on-failure --timeout 600 -j "$(nproc)"; then
    status=1
  fi
done
# With every tree built, the release packages are made and checked too.
if [ "$#" -eq 0 ]; then
  echo "=== release packages"
  bash "$root/scripts/package.sh" || status=1
fi

if [ "$status" -eq 0 ]; then echo "test.sh: all trees passed"; else echo "test.sh: FAILURES above" >&2; fi
exit "$status"
