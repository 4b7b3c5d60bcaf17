#!/usr/bin/env python3
"""The tree's C and C++ sources in the one style of .clang-format.

  check_format.py ROOT [--check]

Without --check the files are rewritten in place; with it, the files that
differ are listed and the status is 1."""
import os
import subprocess
import sys

FOLDERS = ("src", "tools", "tests", "firmware")
SUFFIXES = (".c", ".cpp", ".h", ".ino")


def sources(root):
    for folder in FOLDERS:
        for directory, subdirectories, files in os.walk(os.path.join(root, folder)):
            subdirectories[:] = sorted(d for d in subdirectories if not d.startswith("build"))
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.join(directory, name)


def formatted(path):
    # .ino is C++ to the Arduino IDE.
    with open(path, "rb") as source:
        return subprocess.run(["clang-format", "--style=file", "--assume-filename=" + path.replace(".ino", ".cpp")],
                              stdin=source, capture_output=True, check=True).stdout


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--check"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, check = sys.argv[1], len(sys.argv) == 3
    differing = []
    for path in sources(root):
        with open(path, "rb") as source:
            before = source.read()
        after = formatted(path)
        if after != before:
            differing.append(os.path.relpath(path, root))
            if not check:
                with open(path, "wb") as out:
                    out.write(after)
    if check:
        for path in differing:
            print("not in the tree's style: " + path)
        print("%d of the sources differ from .clang-format" % len(differing))
        return 1 if differing else 0
    print("formatted %d files" % len(differing))
    return 0


if __name__ == "__main__":
    sys.exit(main())
