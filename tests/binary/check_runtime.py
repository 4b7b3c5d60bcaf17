#!/usr/bin/env python3
"""Checks what the built files need to run and how large they are.

  check_runtime.py needs --readelf READELF --readme README.md LIBRARY.so
      the shared object needs only the C library: no library but libc.so.6
      and glibc's loader among its needed libraries, no symbol version but
      glibc's, and the newest glibc version it needs is the one the README
      states ("glibc X.Y or newer").
  check_runtime.py size --strip STRIP --max-bytes N FILE...
      each file, stripped of its symbols and debugging sections as the
      release packages hold it, is at most N bytes.
  check_runtime.py without --nm NM --name WORD... FILE...
      no symbol of each (unstripped) file names any of the words, as nm
      shows them demangled: a conversion left out stays out.

Exit status 0 when everything holds, 1 with what does not otherwise.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# glibc's C library and its dynamic loader, which every program on the
# machine needs anyway.
C_LIBRARY = {"libc.so.6", "ld-linux-x86-64.so.2"}


def run(command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def version_key(version):
    return tuple(int(part) for part in version.split("."))


def stated_glibc(readme):
    with open(readme, encoding="utf-8") as file:
        found = re.findall(r"glibc (\d+(?:\.\d+)+) or newer", file.read())
    if len(found) != 1:
        return None, f"the README should state the oldest glibc once (\"glibc X.Y or newer\"), found {len(found)}"
    return found[0], None


def check_needs(args):
    problems = []
    dynamic = run([args.readelf, "-d", "-W", args.library])
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    for name in needed:
        if name not in C_LIBRARY:
            problems.append(f"needs {name}, which is not the C library")

    # The version needs the dynamic loader checks before it runs anything:
    # a version marked WEAK only draws a warning when it is missing.
    versions = run([args.readelf, "-V", "-W", args.library])
    needs = versions.split("Version needs section", 1)[1] if "Version needs section" in versions else ""
    required = []
    for name, flags in re.findall(r"Name: (\S+)\s+Flags: (\S+)", needs):
        match = re.fullmatch(r"GLIBC_(\d+(?:\.\d+)+)", name)
        if not match:
            problems.append(f"needs the symbol version {name}, which is not glibc's")
        elif flags != "WEAK":
            required.append(match.group(1))
    newest = max(required, key=version_key) if required else None

    stated, error = stated_glibc(args.readme)
    if error:
        problems.append(error)
    elif newest is not None and stated != newest:
        problems.append(f"the README states glibc {stated} or newer, the library needs {newest}")

    if problems:
        print(f"{args.library}:\n  " + "\n  ".join(problems))
        return 1
    print(f"{os.path.basename(args.library)} needs only {', '.join(needed)}, glibc {newest} or newer, as stated")
    return 0


def check_size(args):
    problems = []
    with tempfile.TemporaryDirectory() as work:
        for path in args.files:
            stripped = os.path.join(work, os.path.basename(path))
            run([args.strip, "-o", stripped, path])
            size = os.path.getsize(stripped)
            verdict = "within" if size <= args.max_bytes else "OVER"
            print(f"{os.path.basename(path)}: {size} bytes stripped, {verdict} the bound of {args.max_bytes}")
            if size > args.max_bytes:
                problems.append(path)
    return 1 if problems else 0


def check_without(args):
    problems = []
    for path in args.files:
        symbols = run([args.nm, "-C", path]).splitlines()
        found = sorted({line.split(" ", 2)[-1] for line in symbols if any(word in line for word in args.name)})
        if found:
            problems.append(path)
            print(f"{os.path.basename(path)} holds {len(found)} symbols named as asked, e.g. " + "; ".join(found[:3]))
        else:
            print(f"{os.path.basename(path)}: no symbol named {' or '.join(args.name)}")
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    needs = commands.add_parser("needs")
    needs.add_argument("--readelf", required=True)
    needs.add_argument("--readme", required=True)
    needs.add_argument("library")
    size = commands.add_parser("size")
    size.add_argument("--strip", required=True)
    size.add_argument("--max-bytes", type=int, required=True)
    size.add_argument("files", nargs="+")
    without = commands.add_parser("without")
    without.add_argument("--nm", required=True)
    without.add_argument("--name", action="append", required=True)
    without.add_argument("files", nargs="+")
    args = parser.parse_args()
    return {"needs": check_needs, "size": check_size, "without": check_without}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
