#!/usr/bin/env python3
"""Prints the README's table of sizes from the built release packages: each
file as the packages hold it (stripped), and the bound tests/binary sets on
it, as Markdown.

  python3 scripts/print_sizes.py [PACKAGES_DIR]
  python3 scripts/print_sizes.py --check README.md [PACKAGES_DIR]

With --check it prints nothing when the README holds that very table, and
fails with the table to paste when it does not: the README's figures stay true.

PACKAGES_DIR defaults to build/packages, where scripts/package.sh writes
vardelo_arduino_SEN0160-<version>-windows.zip and
vardelo_arduino_SEN0160-<version>-linux-x86_64.tar.gz.
"""
import glob
import os
import re
import sys
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOUNDS_FILE = os.path.join(ROOT, "tests", "binary", "CMakeLists.txt")

# (row, package, path inside the package's top folder, bound name in tests/binary)
FILES = [
    ("32-bit DLL", "windows", "windows-32-bit/vardelo_arduino_SEN0160.dll", "library_size"),
    ("64-bit DLL", "windows", "windows-64-bit/vardelo_arduino_SEN0160.dll", "library_size"),
    ("32-bit `vardelo-host.exe`", "windows", "windows-32-bit/vardelo-host.exe", "host_tool_size"),
    ("64-bit `vardelo-host.exe`", "windows", "windows-64-bit/vardelo-host.exe", "host_tool_size"),
    ("Linux `.so`", "linux", "vardelo_arduino_SEN0160.so", None),
    ("Linux `vardelo-host`", "linux", "vardelo-host", None),
]


def grouped(n):
    """12345 as "12 345", the README's way."""
    return "{:,}".format(n).replace(",", " ")


def bounds():
    """The byte bounds of tests/binary's size checks, by name."""
    with open(BOUNDS_FILE, encoding="utf-8") as cmake:
        text = cmake.read()
    return {name: int(value) for name, value in re.findall(r"(\w+_size) \S+ (\d+)", text)}


def package(directory, kind):
    pattern = "vardelo_arduino_SEN0160-*-windows.zip" if kind == "windows" else \
        "vardelo_arduino_SEN0160-*-linux-x86_64.tar.gz"
    found = sorted(glob.glob(os.path.join(directory, pattern)))
    if len(found) != 1:
        sys.exit("print_sizes.py: expected one %s in %s, found %d (run scripts/package.sh)" %
                 (pattern, directory, len(found)))
    return found[0]


def member_sizes(path):
    """Size of each file of the package, by its path below the top folder."""
    sizes = {}
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                sizes[info.filename.split("/", 1)[-1]] = info.file_size
    else:
        with tarfile.open(path) as archive:
            for info in archive.getmembers():
                if info.isfile():
                    sizes[info.name.split("/", 1)[-1]] = info.size
    return sizes


def table(directory):
    limits = bounds()
    contents = {kind: member_sizes(package(directory, kind)) for kind in ("windows", "linux")}
    lines = ["| File (stripped) | Size in the packages | Bound (`tests/binary`) |", "|---|---|---|"]
    for row, kind, member, bound in FILES:
        if member not in contents[kind]:
            sys.exit("print_sizes.py: no %s in the %s package" % (member, kind))
        limit = grouped(limits[bound]) if bound else ""
        lines.append("| %s | %s bytes | %s |" % (row, grouped(contents[kind][member]), limit))
    return "\n".join(lines) + "\n"


def main():
    args = sys.argv[1:]
    readme = None
    if args[:1] == ["--check"]:
        if len(args) < 2:
            sys.exit("usage: print_sizes.py --check README.md [PACKAGES_DIR]")
        readme, args = args[1], args[2:]
    directory = args[0] if args else os.path.join(ROOT, "build", "packages")
    sizes = table(directory)
    if readme is None:
        sys.stdout.write(sizes)
        return 0
    with open(readme, encoding="utf-8") as text:
        if sizes in text.read():
            return 0
    sys.stderr.write("print_sizes.py: the sizes table of %s differs from the packages; paste this one:\n%s" %
                     (readme, sizes))
    return 1


if __name__ == "__main__":
    sys.exit(main())
