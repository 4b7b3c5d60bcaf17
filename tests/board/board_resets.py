#!/usr/bin/env python3
"""The simulated board's restarts and power cuts, seen from a program on
it: a probe (reset_probe.c) says at each start the reset flags it found in
MCUSR and whether RAM kept what it held. An opening of the port, the reset
button and the watchdog keep RAM; a power-on leaves random bytes there. The
flags are those the chip sets, kept by the old Nano bootloader (--mcusr
kept), cleared by the Uno's (the default).

With OPTIBOOT, also a blank chip, optiboot alone in its flash, left to run
wild as a new Uno does once plugged in (optiboot starts the empty program,
which runs through the erased flash into optiboot again, one return address
more on the stack each time, until the stack pointer wraps and simavr calls
it crashed): every later opening of the port still restarts it into its
bootloader, which answers STK500's sync, as a real chip's reset does.

  board_resets.py SIMULATOR PROBE_ELF [OPTIBOOT_HEX]
"""
import os
import select
import shutil
import sys
import tempfile
import termios
import time
import tty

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


def bootloader_sync(pty, timeout_s=30):
    """The port opened at optiboot's 115200 baud (the board restarts), the
    chip's start-up waited out, STK500's sync sent: what came back."""
    fd = os.open(pty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        tty.setraw(fd)
        mode = termios.tcgetattr(fd)
        mode[4] = mode[5] = termios.B115200
        termios.tcsetattr(fd, termios.TCSANOW, mode)
        time.sleep(0.15)  # the reset held 65 ms: bytes sent meanwhile are lost, as on a chip
        os.write(fd, b"0 ")  # Cmnd_STK_GET_SYNC, Sync_CRC_EOP
        answer = b""
        deadline = time.monotonic() + timeout_s
        while len(answer) < 2 and time.monotonic() < deadline:
            if select.select([fd], [], [], 0.05)[0]:
                try:
                    answer += os.read(fd, 2 - len(answer))
                except OSError:
                    break
        return answer
    finally:
        os.close(fd)


def run_wild(simulator, optiboot, work):
    board = SimulatedBoard(simulator, None, ["--bootloader", optiboot], restart_on_open=True,
                           log_dir=os.path.join(work, "blank"))
    failures = []
    try:
        board.wait_for(lambda events: any(text.startswith("board program crashed") for _, text in events),
                       "the end of the blank chip's wild run")
        for opening in range(1, 4):
            answer = bootloader_sync(board.pty)
            if answer != b"\x14\x10":
                failures.append("blank chip, opening %d after its wild run: the sync got %r, expected "
                                "Resp_STK_INSYNC, Resp_STK_OK" % (opening, answer))
                break
        if board.process.poll() is not None:
            failures.append("blank chip: the simulator ended (status %s)" % board.process.returncode)
    finally:
        board.stop()
    board.refresh()
    resets = len(board.resets())
    if not failures and resets != 3:
        failures.append("blank chip: %d restarts in the log for 3 openings" % resets)
    return failures


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    simulator, probe = sys.argv[1:3]
    optiboot = sys.argv[3] if len(sys.argv) == 4 else None
    work = tempfile.mkdtemp(prefix="vardelo-board-resets-")
    failures = []
    try:
        for mode in ("kept", "cleared"):
            failures += run(simulator, probe, mode, work)
        if optiboot:
            failures += run_wild(simulator, optiboot, work)
    except BoardError as error:
        failures.append(str(error))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print("PASS: restarts keep RAM, power-ons fill it with random bytes, MCUSR as each bootloader leaves it"
          + (", a blank chip run wild restarts into its bootloader" if optiboot else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
