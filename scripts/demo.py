#!/usr/bin/env python3
"""The library's main job, shown on a simulated scale: runs inside
tests/support/hermetic.sh, where /dev holds no serial device of the machine.

  demo.py board SIMULATOR FIRMWARE -- HOST ARGS...
  demo.py scale SIMULATOR [SIMULATOR OPTIONS...] -- HOST ARGS...

board: the scale's own board program (FIRMWARE, its ELF) runs on the board
simulator, a simulated Arduino Uno with three load cells; once it has taken
its zero, masses of 12.35 g, 250 g and 0.5 g are put on them.
scale: the scale simulator, which plays the board's replies and can
misbehave on request (its options).

The simulated scale is plugged in on /dev/ttyUSB0, then the host runs. The
library asks which port the scale is on: at a terminal the user answers;
without one this script types the port, and the question and the answer are
shown as a user would see them.
"""
import os
import signal
import subprocess
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "scale_simulator"))
sys.path.insert(0, os.path.join(ROOT, "tools", "board_simulator"))
from simulated_board import SimulatedBoard, wait_until_zeroed  # noqa: E402
from simulated_scale import SimulatedScale  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from pty_host import HostTimeout, PtyHost  # noqa: E402

PORT = "/dev/ttyUSB0"
MASSES = (12.35, 250.00, 0.50)


def relay_and_answer(command):
    def relay(chunk):
        sys.stdout.buffer.write(chunk)
        sys.stdout.buffer.flush()

    # Typed as a user would, after a moment; the terminal echoes it.
    host = PtyHost(command, answer=PORT, typing_delay_s=0.5, on_output=relay)
    try:
        host.read_to_end(time.monotonic() + 3600)
    except HostTimeout:
        return host.kill()
    return host.wait()


def plug_in_board(simulator, firmware):
    # An Uno: it restarts at each opening of its port (the library opens it
    # twice at load), keeping the zero it took at power-on, plates empty.
    board = SimulatedBoard(simulator, firmware, link=PORT, restart_on_open=True)
    wait_until_zeroed(board, [0, 1, 2])
    for channel, grams in enumerate(MASSES):
        board.set_load(channel, grams)
    print("Simulated board on %s (%s): the board program %s on an ATmega328P, three load cells "
          "carrying %.2f g, %.2f g and %.2f g." % ((PORT, board.pty, os.path.basename(firmware)) + MASSES), flush=True)
    return board


def plug_in_scale(simulator, options):
    args = list(options) or ["--mass", "A=12.35", "--mass", "B=250.00", "--mass", "C=0.50"]
    scale = SimulatedScale(simulator, args, link=PORT)
    print("Simulated scale on %s (%s): scale simulator %s." % (PORT, scale.pty, " ".join(args)), flush=True)
    return scale


def main():
    args = sys.argv[1:]
    if "--" not in args or len(args) < 3 or args[0] not in ("board", "scale") or \
            (args[0] == "board" and args.index("--") != 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    split = args.index("--")
    kind, simulated, command = args[0], args[1:split], args[split + 1:]
    # Ctrl-C is for the host tool, which ends its readings and says so; this
    # script only waits for it, then unplugs the scale.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    plugged = plug_in_board(*simulated) if kind == "board" else plug_in_scale(simulated[0], simulated[1:])
    try:
        if sys.stdin.isatty() and sys.stdout.isatty():
            print("Answer the port question with %s." % PORT, flush=True)
            return subprocess.call(command, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        # Unattended: the question is asked on a terminal this script holds.
        os.environ.pop("DISPLAY", None)
        # Plain lines rather than a live display where the output is kept.
        os.environ["TERM"] = "dumb"
        return relay_and_answer(command)
    finally:
        plugged.stop()


if __name__ == "__main__":
    sys.exit(main())
