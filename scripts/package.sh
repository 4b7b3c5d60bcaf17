#!/usr/bin/env bash
# Makes the release packages and checks them:
#   vardelo_arduino_SEN0160-<version>-linux-x86_64.tar.gz  (the .so, vardelo-host)
#   vardelo_arduino_SEN0160-<version>-windows.zip          (windows-32-bit/ and
#                                                            windows-64-bit/: DLL, vardelo-host.exe)
# each under one top folder, with LISEZ-MOI.txt, the user guide (Markdown and
# HTML) and the licence. Last it prints the README's table of the files'
# sizes in them (scripts/print_sizes.py).
#
# Usage: package.sh [--trees PREFIX] [--output DIR]
#   --trees PREFIX  build trees PREFIXlinux, PREFIXwin32 and PREFIXwin64
#                   (default: build/ of the repository, the trees of build.sh)
#   --output DIR    where the packages go (default: PREFIXpackages)
#
# Each tree builds one architecture. CPack runs in the 64-bit tree and takes
# the 32-bit tree in as a second project (VARDELO_PACKAGE_OTHER_TREE, see
# cmake/packaging.cmake), so the zip is made by CPack from both trees' own
# install rules. Run scripts/test.sh first for a release: this script builds
# and checks the packages, it does not run the test suites.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

prefix="$root/build/"
output=
while [ "$#" -gt 0 ]; do
  case "$1" in
    --trees) prefix="$2"; shift 2 ;;
    --output) output="$2"; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
[ -n "$output" ] || output="${prefix}packages"
case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
case "$output" in /*) ;; *) output="$PWD/$output" ;; esac

# The set-up script runs only when something is missing.
bash "$root/scripts/setup.sh" --check || bash "$root/scripts/setup.sh"

linux_tree="${prefix}linux"
win32_tree="${prefix}win32"
win64_tree="${prefix}win64"

# Configures a tree (every time, so that the package settings given here
# reach it), then builds what the packages hold.
build_tree() {
  local tree="$1" toolchain="$2"; shift 2
  local toolchain_args=()
  [ -z "$toolchain" ] || toolchain_args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain")
  cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${toolchain_args[@]}" "$@" >/dev/null
  cmake --build "$tree" -j "$(nproc)" --target vardelo_arduino_SEN0160 vardelo-host package_documents
}

build_tree "$linux_tree" ""
build_tree "$win32_tree" toolchain-mingw-i686.cmake
build_tree "$win64_tree" toolchain-mingw-x86_64.cmake -DVARDELO_PACKAGE_OTHER_TREE="$win32_tree"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux_tree/CMakeCache.txt")
if [ -z "$version" ]; then
  echo "package.sh: no project version in $linux_tree/CMakeCache.txt" >&2
  exit 1
fi

mkdir -p "$output"
rm -f "$output"/vardelo_arduino_SEN0160-*.tar.gz "$output"/vardelo_arduino_SEN0160-*.zip
(cd "$linux_tree" && cpack -B "$output" >/dev/null)
(cd "$win64_tree" && cpack -B "$output" >/dev/null)
rm -rf "$output/_CPack_Packages"

packages=("$output/vardelo_arduino_SEN0160-$version-linux-x86_64.tar.gz"
          "$output/vardelo_arduino_SEN0160-$version-windows.zip")
python3 "$root/tests/release/check_package.py" "${packages[@]}" \
  --version "$version" --source-dir "$root" --expect-both-windows-architectures \
  --sketch-makefile "$root/firmware/uno.mk" \
  --hermetic "$root/tests/support/hermetic.sh" \
  --wine-run "$root/tests/support/wine_run.sh" --wine-template "$win64_tree/wine-template"
printf '%s\n' "${packages[@]}"
# The README's table of sizes, from these packages: printed, and checked
# against the README so that its figures stay true.
python3 "$root/scripts/print_sizes.py" "$output"
python3 "$root/scripts/print_sizes.py" --check "$root/README.md" "$output"
