#!/usr/bin/env bash
# Checks, from inside hermetic.sh, that the private /dev is what tests rely on:
# no serial device of the machine, working ptys, a writable /dev, re-entry.
set -uo pipefail

failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
no_serial_device() {
  local found
  found=$(find /dev -maxdepth 1 \( -name 'ttyS*' -o -name 'ttyUSB*' -o -name 'ttyACM*' \) -print)
  [ -z "$found" ] || { echo "  visible: $found"; return 1; }
}
pty_opens() {
  python3 -c 'import os; m, s = os.openpty(); os.write(m, b"x\n"); assert os.read(s, 8) == b"x\n"; print("  " + os.ttyname(s))'
}
dev_is_writable_and_private() {
  ln -s /dev/null /dev/ttyUSB9 && [ -L /dev/ttyUSB9 ] && rm /dev/ttyUSB9
}

# Outside the namespace the checks below would touch the machine's /dev.
if [ "${VARDELO_HERMETIC:-}" != 1 ]; then
  echo "FAILED: not running inside hermetic.sh" >&2
  exit 1
fi
check "/dev/ttyS0 is absent" test ! -e /dev/ttyS0
check "no ttyS*, ttyUSB*, ttyACM* in /dev" no_serial_device
check "/dev/null, /dev/zero, /dev/urandom are usable" sh -c 'head -c 4 /dev/urandom >/dev/null && head -c 4 /dev/zero | wc -c | grep -qx 4'
check "a pseudo-terminal can be made and used" pty_opens
check "/dev accepts a test's own links" dev_is_writable_and_private
check "a nested hermetic.sh runs its command in place" "$(dirname "$0")/hermetic.sh" test ! -e /dev/ttyS0
check "a nested hermetic.sh keeps the command's status" sh -c '"$0"/hermetic.sh sh -c "exit 5"; test $? -eq 5' "$(dirname "$0")"
exit $((failures > 0))
