#!/usr/bin/env bash
# expect_status.sh STATUS CMD ARGS...
# Passes (0) when CMD exits with exactly STATUS; keeps CTest's skip code 77;
# any other status is a failure (1) that names what came back.
set -uo pipefail
if [ "$#" -lt 2 ]; then
  echo "usage: expect_status.sh STATUS CMD [ARGS...]" >&2
  exit 2
fi
expected=$1
shift
"$@"
status=$?
if [ "$status" -eq "$expected" ]; then exit 0; fi
if [ "$status" -eq 77 ]; then exit 77; fi
echo "expect_status.sh: '$*' exited with $status, expected $expected" >&2
exit 1
