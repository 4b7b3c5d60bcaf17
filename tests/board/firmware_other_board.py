#!/usr/bin/env python3
"""A build of the board program for a board it was not made for (here an
Arduino Mega, whose core Debian ships beside the Uno's) stops with the
message that names the right boards, not with the core's own errors.

  firmware_other_board.py SKETCH_DIR MAKEFILE
"""
import os
import subprocess
import sys
import tempfile

MESSAGE = ("balance_sen0160 est fait pour une Arduino Uno ou Nano (ATmega328P) : "
           "choisissez-la dans Outils, Type de carte.")


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    sketch, makefile = (os.path.abspath(path) for path in sys.argv[1:])
    with tempfile.TemporaryDirectory(prefix="vardelo-mega-") as objdir:
        build = subprocess.run(["make", "--no-print-directory", "-s", "-C", sketch, "-f", makefile,
                                "BOARD_TAG=mega", "BOARD_SUB=atmega2560", "OBJDIR=" + objdir],
                               capture_output=True, text=True, timeout=300)
    output = build.stdout + build.stderr
    errors = [line for line in output.splitlines() if "error" in line]
    if build.returncode == 0:
        print("FAIL: the board program built for a Mega")
        return 1
    if not errors or MESSAGE not in errors[0]:
        print("FAIL: the first error is not the board program's message:\n" + "\n".join(errors[:5]))
        return 1
    print("ok: a build for a Mega stops with: " + MESSAGE)
    return 0


if __name__ == "__main__":
    sys.exit(main())
