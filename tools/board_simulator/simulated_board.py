"""A simulated board for Python drivers of the board simulator: starts the
simulator on the board program, follows its log (time-stamped in simulated
microseconds), sends it control commands, and plays the teacher's serial
monitor on its terminal.

Waits are on conditions with deadlines, never fixed sleeps: the simulation
runs no faster than real time, and slower on a loaded machine.
"""
import os
import re
import select
import subprocess
import tempfile
import termios
import time
import tty


class BoardError(Exception):
    pass


LOG_LINE = re.compile(r"^(\d+) us (.*)$")
# Conversions after which a changed load is shown whole; conversions the
# board takes after it starts before it has its zero (one dropped, then a
# full filter of five).
SMOOTHING = 4
ZERO_READS = 6
# Converter protocol errors the board program must never cause.
PROTOCOL_FAULTS = ("power down", "gain changed", "clock pulse while no conversion", "conversion skipped")


class SimulatedBoard:
    """restart_on_open: the board restarts whenever its terminal is opened,
    as an Uno or a Nano does; otherwise it keeps running, as boards with
    their own USB do (and as a demo whose loads are on before the host
    starts needs). firmware None: a blank chip, which needs a bootloader
    in args (--bootloader HEX)."""

    def __init__(self, simulator, firmware, args=(), log_dir=None, link=None, eeprom=None, restart_on_open=False):
        log_dir = log_dir or tempfile.mkdtemp(prefix="vardelo-board-")
        os.makedirs(log_dir, exist_ok=True)
        self.log = os.path.join(log_dir, "board.log")
        self.restart_on_open = restart_on_open
        command = [simulator] + (["--firmware", firmware] if firmware else []) + ["--log", self.log] + list(args)
        if not restart_on_open:
            command.append("--no-restart-on-open")
        if link:
            command += ["--link", link]
        if eeprom:
            command += ["--eeprom", eeprom]
        self.events = []  # (simulated us, text), in order
        self._log_offset = 0
        self._partial = ""
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.pty = self.process.stdout.readline().strip()
        if not self.pty.startswith("/dev/"):
            self.stop()
            raise BoardError("simulator printed no terminal: %r" % self.pty)

    # ---- the log --------------------------------------------------------

    def refresh(self):
        """Takes in the log lines written since the last look."""
        try:
            with open(self.log, encoding="latin-1") as log:
                log.seek(self._log_offset)
                chunk = log.read()
                self._log_offset = log.tell()
        except FileNotFoundError:
            return
        text = self._partial + chunk
        lines = text.split("\n")
        self._partial = lines.pop()
        for line in lines:
            m = LOG_LINE.match(line)
            if m:
                self.events.append((int(m.group(1)), m.group(2)))

    def now_us(self):
        self.refresh()
        return self.events[-1][0] if self.events else 0

    def wait_for(self, condition, what, timeout_s=60):
        """Waits until condition(events) holds; returns what it returned."""
        deadline = time.monotonic() + timeout_s
        while True:
            self.refresh()
            result = condition(self.events)
            if result:
                return result
            if self.process.poll() is not None:
                raise BoardError("the simulator ended (status %s) while waiting for %s" % (self.process.returncode, what))
            if time.monotonic() > deadline:
                raise BoardError("no %s within %d s; last log lines: %r" % (what, timeout_s, self.events[-5:]))
            time.sleep(0.01)

    def control(self, line, timeout_s=30):
        """Sends a control command; returns the simulated time it took effect."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        wanted = "control %s: " % line

        def acknowledged(events):
            for us, text in reversed(events):
                if text.startswith(wanted):
                    if not text.endswith(": ok"):
                        raise BoardError(text)
                    return us
            return None
        return self.wait_for(acknowledged, "acknowledgement of %r" % line, timeout_s)

    def reads_after(self, channel, after_us):
        """Conversions of a channel latched after a time and read by the board."""
        latched = None
        count = 0
        for us, text in self.events:
            if text.startswith("ch%d conversion " % channel):
                latched = us
            elif text.startswith("ch%d read " % channel) and latched is not None and latched > after_us:
                count += 1
        return count

    def reads_since(self, channel, after_us):
        """Conversions of a channel the board read after a time."""
        wanted = "ch%d read " % channel
        return sum(1 for us, text in self.events if us > after_us and text.startswith(wanted))

    def resets(self):
        """When the board was reset by an open of its terminal."""
        return [us for us, text in self.events if text.startswith("port opened: board reset")]

    def program_start_us(self):
        """When the board's program last started (0: at the first power-on),
        or None while it is held in reset or powered off. With a real
        bootloader, when the bootloader handed over to it."""
        start = 0
        for us, text in self.events:
            if text.startswith(("port opened: board reset", "reset button: board reset")) or text == "power off":
                start = None
            elif text in ("board running", "watchdog reset", "program started") or text.startswith("power on"):
                start = us
        return start

    def page_writes(self):
        """The flash pages the chip wrote, in order: their addresses."""
        self.refresh()
        return [int(m.group(1), 16) for _, text in self.events
                for m in [re.match(r"flash page written (0x[0-9A-F]{4})", text)] if m]

    def power_cycle(self, zeroed=(), timeout_s=60):
        """The USB cable unplugged and plugged in again: the board powers up
        with random RAM; waited for until it has its zero on the channels
        given. When the power came back."""
        def power_ons(events):
            return [us for us, text in events if text.startswith("power on:")]
        self.refresh()
        before = len(power_ons(self.events))
        self.control("power off")
        self.control("power on")
        # Acknowledged at once, done between two of the board's instructions.
        on = self.wait_for(lambda events: power_ons(events)[before:], "the power-on", timeout_s)[0]
        wait_until_zeroed(self, zeroed, timeout_s)
        return on

    def press_reset(self, zeroed=(), timeout_s=60):
        """The reset button: the board restarts as when its port opens."""
        pressed = self.control("reset")

        def running_again(events):
            start = self.program_start_us()
            return start is not None and start > pressed
        self.wait_for(running_again, "the board restarted by its button", timeout_s)
        wait_until_zeroed(self, zeroed, timeout_s)

    def wait_started(self, resets, timeout_s=60):
        """Waits until the board has been reset `resets` times by opens of
        its terminal and its program runs again; when it started."""
        def started(events):
            start = self.program_start_us()
            return len(self.resets()) >= resets and start is not None and (start, )
        return self.wait_for(started, "the board restarted %d times and running" % resets, timeout_s)[0]

    def wait_reads(self, channel, count, after_us, timeout_s=60):
        """Waits until the board has read `count` conversions made after a time."""
        self.wait_for(lambda events: self.reads_after(channel, after_us) >= count,
                      "%d conversions of channel %d read by the board" % (count, channel), timeout_s)

    def set_load(self, channel, grams):
        """Changes a load and waits until the board's smoothing (over its last
        four conversions) holds only the new one."""
        at = self.control("load %d %s" % (channel, grams))
        self.wait_reads(channel, SMOOTHING, at)

    def wait_simulated(self, after_us, timeout_s=60):
        """Waits until simulated time has passed a point."""
        self.wait_for(lambda events: events and events[-1][0] > after_us, "simulated time past %d us" % after_us,
                      timeout_s)

    def replies(self):
        """(first byte us, last byte us, text) of every line the board sent."""
        found = []
        for us, text in self.events:
            m = re.match(r'^tx "(.*)" last (\d+) us$', text)
            if m:
                found.append((us, int(m.group(2)), m.group(1)))
        return found

    def unasked_lines(self, quiet_us=3000000):
        """Lines the board sent with nothing received before them, or long
        after the last byte it received (a reply, even the help, takes about
        a second)."""
        self.refresh()
        last_rx = None
        found = []
        for us, text in self.events:
            if text.startswith("rx "):
                last_rx = us
            elif text.startswith("tx ") and (last_rx is None or us - last_rx > quiet_us):
                found.append((us, text))
        return found

    def protocol_faults(self):
        self.refresh()
        return [(us, text) for us, text in self.events if any(fault in text for fault in PROTOCOL_FAULTS)]

    def lines(self):
        self.refresh()
        return ["%d us %s" % event for event in self.events]

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(30)
            except (BrokenPipeError, ValueError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.refresh()
        return self.process.returncode


    def open_monitor(self, zeroed=(0, 1, 2), timeout_s=60):
        """Opens the serial monitor as the teacher does; a board that
        restarts when its port opens is waited for until it has its zero on
        the channels given."""
        resets = len(self.resets())
        monitor = SerialMonitor(self.pty)
        if self.restart_on_open:
            self.wait_started(resets + 1, timeout_s)
            wait_until_zeroed(self, zeroed, timeout_s)
        return monitor


class SerialMonitor:
    """The teacher's serial monitor on the board's terminal: 9600 baud, lines
    sent whole with a line end, replies read as lines."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        # Without flushing: whatever the board sent before is seen.
        tty.setraw(self.fd, termios.TCSANOW)
        mode = termios.tcgetattr(self.fd)
        mode[4] = mode[5] = termios.B9600
        termios.tcsetattr(self.fd, termios.TCSANOW, mode)
        self.pending = b""

    def send(self, text, line_end="\n"):
        os.write(self.fd, (text + line_end).encode("utf-8"))

    def read_line(self, timeout_s=60):
        deadline = time.monotonic() + timeout_s
        while b"\n" not in self.pending:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise BoardError("the board sent no line within %d s; so far %r" % (timeout_s, self.pending))
            ready, _, _ = select.select([self.fd], [], [], remaining)
            if ready:
                self.pending += os.read(self.fd, 4096)
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode("utf-8").rstrip("\r")

    def ask(self, text, line_count=1, line_end="\n", timeout_s=60):
        """Sends a line and returns the `line_count` lines that answer it."""
        if self.pending:
            raise BoardError("unread bytes before %r: %r" % (text, self.pending))
        self.send(text, line_end)
        return [self.read_line(timeout_s) for _ in range(line_count)]

    def close(self):
        os.close(self.fd)


def wait_until_zeroed(board, channels, timeout_s=60):
    """Waits until the board's program, since it last started, has its zero
    on every channel given: the first conversion dropped, five more read."""
    def zeroed(events):
        start = board.program_start_us()
        return start is not None and all(board.reads_since(ch, start) >= ZERO_READS for ch in channels)
    board.wait_for(zeroed, "power-on zero of channels %s" % (channels,), timeout_s)
