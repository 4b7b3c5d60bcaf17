#!/usr/bin/env python3
"""The library's main job, shown on a simulated scale: runs inside
tests/support/hermetic.sh, where /dev holds no serial device of the machine.

  demo.py SIMULATOR -- HOST ARGS...

Starts the simulated scale on /dev/ttyUSB0, then runs the host. The library
asks which port the scale is on: at a terminal the user answers; without one
this script types the simulator's port, and the question and the answer are
shown as a user would see them.
"""
import os
import pty
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "scale_simulator"))
from simulated_scale import SimulatedScale  # noqa: E402

PORT = "/dev/ttyUSB0"


def relay_and_answer(command):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(command[0], command)
    seen = b""
    answered = False
    while True:
        ready, _, _ = select.select([fd], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        sys.stdout.buffer.write(chunk)
        sys.stdout.buffer.flush()
        seen += chunk
        if not answered and b"disponibles : " in seen:
            # Typed as a user would, after a moment; the terminal echoes it.
            time.sleep(0.5)
            os.write(fd, (PORT + "\n").encode())
            answered = True
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def main():
    if "--" not in sys.argv[2:]:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    simulator = sys.argv[1]
    command = sys.argv[sys.argv.index("--") + 1:]
    scale = SimulatedScale(simulator, ["--mass", "A=12.35", "--mass", "B=250.00", "--mass", "C=0.50"], link=PORT)
    print("Simulated scale on %s (%s): masses 12.35 g, 250.00 g and 0.50 g." % (PORT, scale.pty), flush=True)
    try:
        if sys.stdin.isatty() and sys.stdout.isatty():
            print("Answer the port question with %s." % PORT, flush=True)
            return subprocess.call(command)
        # Unattended: the question is asked on a terminal this script holds.
        os.environ.pop("DISPLAY", None)
        # Plain lines rather than a live display where the output is kept.
        os.environ["TERM"] = "dumb"
        return relay_and_answer(command)
    finally:
        scale.stop()


if __name__ == "__main__":
    sys.exit(main())
