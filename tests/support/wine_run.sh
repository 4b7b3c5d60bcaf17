#!/usr/bin/env bash
# wine_run.sh PROGRAM ARGS...
#
# Runs a Windows test program under Wine the way every cross-built test runs:
#  - inside hermetic.sh (private /dev: Wine sees no serial device of the machine);
#  - in a throw-away Wine prefix copied from a template made once per build tree;
#  - with no COM port at all, except those the test maps through
#    VARDELO_WINE_COM, e.g. VARDELO_WINE_COM="COM3=/dev/pts/5 COM7=/dev/pts/6";
#  - with DISPLAY only when the caller has one (tests that show no window run
#    without it).
# Exit status: PROGRAM's.
#
# Template: $VARDELO_WINE_TEMPLATE if set, else <build tree>/wine-template,
# the build tree being the nearest directory above PROGRAM that holds
# CMakeCache.txt. Its architecture (win32 or win64) follows the first
# program it is made for: one build tree builds for one architecture.
set -euo pipefail

here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")

if [ "$#" -eq 0 ]; then
  echo "usage: wine_run.sh PROGRAM [ARGS...]" >&2
  exit 2
fi
if [ "${VARDELO_HERMETIC:-}" != 1 ]; then
  exec "$here/hermetic.sh" "$(readlink -f "${BASH_SOURCE[0]}")" "$@"
fi

program=$1
shift
if [ ! -f "$program" ]; then
  echo "wine_run.sh: no such program: $program" >&2
  exit 2
fi

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# PE machine field: 0x014c for 32-bit x86, 0x8664 for x86-64.
pe_arch() {
  local header_offset machine
  header_offset=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
  machine=$(od -An -tx2 -j $((header_offset + 4)) -N 2 "$1" | tr -d ' ')
  case "$machine" in
    014c) echo win32 ;;
    8664) echo win64 ;;
    *) echo "wine_run.sh: $1 is not an x86 Windows program (machine $machine)" >&2; return 1 ;;
  esac
}

build_tree_of() {
  local dir
  dir=$(dirname "$(readlink -f "$1")")
  while [ "$dir" != / ]; do
    if [ -f "$dir/CMakeCache.txt" ]; then echo "$dir"; return 0; fi
    dir=$(dirname "$dir")
  done
  dirname "$(readlink -f "$1")"
}

arch=$(pe_arch "$program")
template=${VARDELO_WINE_TEMPLATE:-$(build_tree_of "$program")/wine-template}
# A template from another Wine release would be upgraded in place by every
# run; it is made again instead.
wine_identity="$(wine --version) $(stat -c %Y /usr/share/wine/wine.inf 2>/dev/null || echo 0)"

make_template() {
  local staging="$template.new.$$"
  rm -rf "$staging"
  mkdir -p "$(dirname "$template")"
  (
    unset DISPLAY
    export WINEPREFIX="$staging" WINEARCH="$arch"
    wineboot -i >/dev/null 2>&1
    # Without a window manager Wine otherwise waits 2 s whenever a window with
    # a caption is destroyed.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
  )
  if ! grep -q '"Managed"="N"' "$staging/user.reg"; then
    echo "wine_run.sh: making the Wine template in $staging failed" >&2
    rm -rf "$staging"
    return 1
  fi
  printf '%s\n%s\n' "$arch" "$wine_identity" >"$staging/.vardelo-template"
  rm -rf "$template"
  mv "$staging" "$template"
}

template_is_current() {
  [ -f "$template/.vardelo-template" ] &&
    [ "$(sed -n 2p "$template/.vardelo-template")" = "$wine_identity" ]
}

# Parallel test runs share one template: the first makes it, the others wait.
mkdir -p "$(dirname "$template")"
exec 8>"$template.lock"
flock 8
if ! template_is_current; then make_template; fi
template_arch=$(sed -n 1p "$template/.vardelo-template")
flock -u 8
exec 8>&-
if [ "$arch" = win64 ] && [ "$template_arch" = win32 ]; then
  echo "wine_run.sh: $program is 64-bit but the template $template is win32" >&2
  exit 2
fi

# The run's own prefix, beside the template so that the large read-only DLL
# folders can be hard links instead of copies (Wine only reads them; the
# registry and everything else are real copies).
runs="$template.runs"
mkdir -p "$runs"
# Runs killed outright (a CTest timeout) leave their prefix behind; one
# whose owner is gone is removed here.
# Another run may be removing its own prefix meanwhile: its owner file can
# vanish between two looks, which is no error.
for stale in "$runs"/run.*; do
  owner=$(cat "$stale/.vardelo-owner" 2>/dev/null) || continue
  [ -n "$owner" ] || continue
  kill -0 "$owner" 2>/dev/null || rm -rf "$stale"
done
prefix=$(mktemp -d "$runs/run.XXXXXX")
echo $$ >"$prefix/.vardelo-owner"
export WINEPREFIX="$prefix"
cleanup() {
  # The prefix goes only once its server (and every process it served) is gone.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$prefix" || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

shared_dirs=(drive_c/windows/system32 drive_c/windows/syswow64 drive_c/windows/winsxs)
(
  cd "$template"
  shopt -s dotglob nullglob
  for entry in * drive_c/* drive_c/windows/*; do
    case " ${shared_dirs[*]} drive_c drive_c/windows " in
      *" $entry "*) continue ;;
    esac
    mkdir -p "$prefix/$(dirname "$entry")"
    cp -a "$entry" "$prefix/$entry"
  done
  for dir in "${shared_dirs[@]}"; do
    [ -d "$dir" ] || continue
    mkdir -p "$prefix/$(dirname "$dir")"
    cp -al "$dir" "$prefix/$dir" 2>/dev/null || cp -a "$dir" "$prefix/$dir"
  done
)

# Only the ports this test maps exist for Wine.
rm -f "$prefix"/dosdevices/com*
for mapping in ${VARDELO_WINE_COM:-}; do
  if [[ ! "$mapping" =~ ^[Cc][Oo][Mm]([0-9]+)=(/.+)$ ]]; then
    echo "wine_run.sh: bad VARDELO_WINE_COM entry '$mapping' (want COMn=/dev/...)" >&2
    exit 2
  fi
  target=${BASH_REMATCH[2]}
  # A link the test made in the private /dev (ttyUSB0 -> pts/3) is followed
  # now: Wine runs in a /dev of its own, below.
  case "$target" in /dev/pts/*) ;; /dev/*) target=$(readlink -f "$target") ;; esac
  ln -s "$target" "$prefix/dosdevices/com${BASH_REMATCH[1]}"
done

# Wine's mount manager gives a COM number of its own to every /dev/ttyS*,
# ttyUSB* and ttyACM* it finds at start, over the links above: when the
# test's /dev holds any, Wine runs in a fresh private /dev without them.
serial_links=$(find /dev -maxdepth 1 \( -name 'ttyS*' -o -name 'ttyUSB*' -o -name 'ttyACM*' \) -print -quit)
run_wine() {
  if [ -n "$serial_links" ]; then
    "$here/hermetic.sh" --fresh wine "$@"
  else
    wine "$@"
  fi
}
# Wine's own processes (services, and winedevice, which runs the device
# drivers) start with the first program of a fresh prefix and write on its
# standard error: a page fault of winedevice's, on a loaded machine, once
# came before the program's own words. They are started here by a program
# of no interest, their words kept in a log, and the program finds them
# running (it starts faster by as much).
run_wine cmd /c exit >"$prefix/.vardelo-wine-services.log" 2>&1 </dev/null || true
# Wine starts the program through start.exe, whose ShellExecuteEx now and
# then fails on a loaded machine ("ShellExecuteEx failed: Internal error"):
# the program never ran, so it is started again, twice at most. start.exe
# says so on the program's standard output: unless that is a terminal, it
# passes through wine_start_filter.py, which holds the report back and
# leaves a mark. Any other failure is the program's.
wine_errors="$prefix/.vardelo-wine-errors"
not_started="$prefix/.vardelo-wine-not-started"
for attempt in 1 2 3; do
  status=0
  rm -f "$not_started"
  if [ -t 1 ]; then
    run_wine "$program" "$@" 2> >(tee "$wine_errors" >&2) || status=$?
  else
    run_wine "$program" "$@" > >(python3 "$here/wine_start_filter.py" "$not_started") 2> >(tee "$wine_errors" >&2) ||
      status=$?
  fi
  # Wine's own processes (services, explorer) hold the program's standard
  # streams until its server ends them, about 2 s after the program exits:
  # the program is done, so they are ended now, and then tee and the filter
  # end.
  wineserver -k >/dev/null 2>&1 || true
  wait  # for tee and the filter
  if [ "$status" -eq 0 ]; then break; fi
  if [ ! -e "$not_started" ] && ! grep -q 'ShellExecuteEx failed' "$wine_errors" 2>/dev/null; then break; fi
  echo "wine_run.sh: Wine did not start $program (attempt $attempt)" >&2
done
exit "$status"
