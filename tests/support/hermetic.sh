#!/usr/bin/env bash
# hermetic.sh CMD ARGS...
#
# Runs CMD in a private mount namespace whose /dev is a fresh tmpfs holding
# only what a test needs: null zero urandom random tty full, the real pts
# (so that pseudo-terminals made inside are ordinary ptys), ptmx -> pts/ptmx,
# a private shm, fd/stdin/stdout/stderr links. No serial device of the
# machine (ttyS*, ttyUSB*, ttyACM*) is visible, so a port probe inside finds
# nothing unless the test itself adds a link, for instance
#     ln -s /dev/pts/3 /dev/ttyUSB0
# (the fake /dev is writable inside and vanishes with the namespace).
#
# Re-entrant: inside the namespace (VARDELO_HERMETIC=1) it just runs CMD,
# unless called as "hermetic.sh --fresh CMD", which makes a new one there.
# Exit status: CMD's; 77 (CTest's skip code) when no private mount namespace
# can be made on this machine (1 under CI, see skip.sh); 2 for a usage error.
#
#     hermetic.sh test -e /dev/ttyS0    # exits 1
set -euo pipefail

self=$(readlink -f "${BASH_SOURCE[0]}")
# shellcheck source=skip.sh
. "$(dirname "$self")/skip.sh"

if [ "$#" -eq 0 ]; then
  echo "usage: hermetic.sh CMD [ARGS...]" >&2
  exit 2
fi

# Stage two, run by unshare inside the new namespace: build the fake /dev on
# the directory given, put it over /dev, then become CMD.
if [ "${1:-}" = "--vardelo-inside" ]; then
  shift
  fake_dev=$1
  shift
  # Nothing done here may leak out to the machine's mount table.
  mount --make-rprivate / 2>/dev/null || true
  mount -t tmpfs -o mode=0755,size=1m vardelo-dev "$fake_dev"
  for node in null zero urandom random tty full; do
    : >"$fake_dev/$node"
    mount --bind "/dev/$node" "$fake_dev/$node"
  done
  mkdir "$fake_dev/pts" "$fake_dev/shm"
  mount --bind /dev/pts "$fake_dev/pts"
  # A bind of the real /dev/ptmx would not hand out ptys of this pts mount;
  # the pts mount's own ptmx does.
  ln -s pts/ptmx "$fake_dev/ptmx"
  if ! { exec 9<>"$fake_dev/pts/ptmx"; } 2>/dev/null; then
    # Without root's override, the shared pts may keep its ptmx closed to us
    # (ptmxmode=000): a private pts instance serves the test's own ptys.
    umount "$fake_dev/pts"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 vardelo-pts "$fake_dev/pts"
  fi
  exec 9>&-
  mount -t tmpfs -o mode=1777,size=64m vardelo-shm "$fake_dev/shm"
  ln -s /proc/self/fd "$fake_dev/fd"
  ln -s /proc/self/fd/0 "$fake_dev/stdin"
  ln -s /proc/self/fd/1 "$fake_dev/stdout"
  ln -s /proc/self/fd/2 "$fake_dev/stderr"
  mount --rbind "$fake_dev" /dev
  # Only /dev shows the fake tree from now on.
  umount -R "$fake_dev"
  export VARDELO_HERMETIC=1
  exec "$@"
fi

# --fresh: a new private /dev even inside one already (wine_run.sh uses it
# so that Wine sees none of the serial links a test made for the Linux side).
if [ "${1:-}" = "--fresh" ]; then
  shift
  [ "$#" -gt 0 ] || { echo "usage: hermetic.sh --fresh CMD [ARGS...]" >&2; exit 2; }
elif [ "${VARDELO_HERMETIC:-}" = 1 ]; then
  exec "$@"
fi

if [ "$(id -u)" -eq 0 ]; then
  unshare_args=(-m --propagation private)
elif unshare -rm --propagation private true 2>/dev/null; then
  # An unprivileged user namespace maps us to root just for the mounts.
  unshare_args=(-rm --propagation private)
else
  skip_test "hermetic.sh: cannot create a private mount namespace here (not root and no unprivileged user namespaces)"
fi
if ! unshare "${unshare_args[@]}" true 2>/dev/null; then
  skip_test "hermetic.sh: unshare ${unshare_args[*]} is refused here (no CAP_SYS_ADMIN?)"
fi

# The mount point must exist on the real file system; it stays empty there
# and is removed once CMD is over.
fake_dev=$(mktemp -d "${TMPDIR:-/tmp}/vardelo-dev.XXXXXX")
cleanup() { rmdir "$fake_dev" 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
unshare "${unshare_args[@]}" "$self" --vardelo-inside "$fake_dev" "$@" || status=$?
exit "$status"
