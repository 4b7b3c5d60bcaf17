#!/usr/bin/env bash
# Applies the tree's one style (.clang-format) to every C and C++ source:
#   bash scripts/format.sh          rewrite the files in place
#   bash scripts/format.sh --check  list the files that differ, fail if any
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec python3 "$root/tests/layout/check_format.py" "$root" "$@"
