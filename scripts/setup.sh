#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools use, and
# the French locale the tests read numbers in. Idempotent: asks dpkg what is
# there and installs only what is missing.
#   setup.sh          installs what is missing
#   setup.sh --check  installs nothing; says what is missing, and exits 1 if
#                     anything is (scripts/build.sh runs setup.sh only then)
set -euo pipefail
check_only=false
case "${1:-}" in
  --check) check_only=true ;;
  "") ;;
  *) echo "usage: setup.sh [--check]" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config
  clang-14 libclang-rt-14-dev clang-format
  googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64
  xvfb xdotool imagemagick x11-utils
  libx11-dev
  arduino-mk arduino-core-avr gcc-avr avr-libc avrdude
  simavr libsimavr-dev libsimavrparts1 libelf-dev
  util-linux procps python3 zip unzip file locales
  pandoc
)

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

# One question to dpkg for the whole list: each installed package under its
# name and under its name with the architecture (wine32:i386).
declare -A installed=()
while read -r status name arch; do
  if [ "$status" = "ii" ]; then installed[$name]=1; installed[$name:$arch]=1; fi
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Architecture}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

# A decimal-comma locale, so that tests show the conversions ignore the host's locale.
has_french_locale() { locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; }

if $check_only; then
  has_french_locale || missing+=("the fr_FR.UTF-8 locale")
  [ "${#missing[@]}" -eq 0 ] || { echo "setup: missing ${missing[*]}"; exit 1; }
  exit 0
fi

ensure_french_locale() {
  if has_french_locale; then return 0; fi
  echo "setup: generating the fr_FR.UTF-8 locale" >&2
  if ! grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'fr_FR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
}

if [ "${#missing[@]}" -eq 0 ]; then
  ensure_french_locale
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_french_locale
