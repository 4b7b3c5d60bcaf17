#!/usr/bin/env python3
"""The simulated board's restarts and power cuts, seen from a program on
it: a probe (reset_probe.c) says at each start the reset flags it found in
MCUSR and whether RAM kept what it held. An opening of the port, the reset
button and the watchdog keep RAM; a power-on leaves random bytes there. The
flags are those the chip sets, kept by the old Nano bootloader (--mcusr
kept), cleared by the Uno's (the default).

  board_resets.py SIMULATOR PROBE_ELF
"""
import os
import shutil
import sys
import tempfile
import termios

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "board_simulator"))
from simulated_board import BoardError, SerialMonitor, SimulatedBoard  # noqa: E402

# What the probe says at each start, in order: the board powered on (no one
# on the line yet: seen in the log only), then the port opened, "w" (the
# watchdog), the reset button, a power cut.
EXPECTED = {
    "kept": ["start MCUSR 0x01 RAM lost", "start MCUSR 0x02 RAM kept 1", "start MCUSR 0x08 RAM kept 2",
             "start MCUSR 0x02 RAM kept 3", "start MCUSR 0x01 RAM lost"],
    "cleared": ["start MCUSR 0x00 RAM lost", "start MCUSR 0x00 RAM kept 1", "start MCUSR 0x00 RAM kept 2",
                "start MCUSR 0x00 RAM kept 3", "start MCUSR 0x00 RAM lost"],
}


def probe_lines(board):
    return [text[4:-len('\\r\\n"')].rsplit('\\r\\n" last', 1)[0]
            for _, text in board.events if text.startswith('tx "start')]


def run(simulator, probe, mode, work):
    board = SimulatedBoard(simulator, probe, ["--mcusr", mode], restart_on_open=True,
                           log_dir=os.path.join(work, mode))
    try:
        board.wait_for(lambda events: probe_lines(board), "the probe's first start")
        monitor = SerialMonitor(board.pty)
        # What the probe said at power-on, before anyone opened the line, may
        # still wait in the terminal: it is in the log.
        termios.tcflush(monitor.fd, termios.TCIFLUSH)
        said = [probe_lines(board)[0], monitor.read_line()]
        monitor.send("w", line_end="")
        said.append(monitor.read_line())
        board.control("reset")
        said.append(monitor.read_line())
        board.control("power off")
        board.control("power on")
        said.append(monitor.read_line())
        monitor.close()
        causes = [text for _, text in board.events
                  if text in ("watchdog reset", "power off") or text.startswith(("port opened:", "reset button:",
                                                                                 "power on"))]
    finally:
        status = board.stop()
    failures = []
    if said != EXPECTED[mode]:
        failures.append("--mcusr %s: the probe said %r, expected %r" % (mode, said, EXPECTED[mode]))
    expected_causes = ["power on: RAM holds random bytes", "port opened: board reset for 1000 ms", "watchdog reset",
                       "reset button: board reset for 1000 ms", "power off", "power on: RAM holds random bytes"]
    if causes != expected_causes:
        failures.append("--mcusr %s: the log's restarts %r, expected %r" % (mode, causes, expected_causes))
    if status != 0:
        failures.append("--mcusr %s: the simulator ended with status %s after the watchdog" % (mode, status))
    return failures


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    simulator, probe = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="vardelo-board-resets-")
    failures = []
    try:
        for mode in ("kept", "cleared"):
            failures += run(simulator, probe, mode, work)
    except BoardError as error:
        failures.append(str(error))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print("PASS: restarts keep RAM, power-ons fill it with random bytes, MCUSR as each bootloader leaves it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
