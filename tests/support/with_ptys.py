#!/usr/bin/env python3
"""with_ptys.py N CMD ARGS...

Opens N pseudo-terminals in raw mode and keeps their master ends open while
CMD runs, so that a test can map them as serial ports. The slave paths are
passed in VARDELO_PTYS, separated by blanks, in order. Exit status: CMD's.
"""
import os
import subprocess
import sys
import tty


def main() -> int:
    if len(sys.argv) < 3 or not sys.argv[1].isdigit():
        print("usage: with_ptys.py N CMD [ARGS...]", file=sys.stderr)
        return 2
    count = int(sys.argv[1])
    held = []
    for _ in range(count):
        master, slave = os.openpty()
        tty.setraw(slave)
        held.append((master, slave))
    env = dict(os.environ)
    env["VARDELO_PTYS"] = " ".join(os.ttyname(slave) for _, slave in held)
    completed = subprocess.run(sys.argv[2:], env=env)
    return completed.returncode if completed.returncode >= 0 else 128 - completed.returncode


if __name__ == "__main__":
    sys.exit(main())
