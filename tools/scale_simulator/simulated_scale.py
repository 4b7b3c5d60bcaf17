"""A simulated scale for Python drivers of the scale simulator: starts the
simulator, hands its terminal and its log, sends it control commands."""
import os
import re
import subprocess
import tempfile
import time


class ScaleError(Exception):
    pass


class SimulatedScale:
    def __init__(self, simulator, args=(), log_dir=None, link=None):
        self.simulator = simulator
        self.log_dir = log_dir or tempfile.mkdtemp(prefix="vardelo-scale-")
        os.makedirs(self.log_dir, exist_ok=True)
        self.link = link
        self.logs = []
        self._start(args)

    def _start(self, args):
        self.log = os.path.join(self.log_dir, "scale.log" if not self.logs else "scale-%d.log" % len(self.logs))
        self.logs.append(self.log)
        command = [self.simulator, "--log", self.log] + list(args)
        if self.link:
            command += ["--link", self.link]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.pty = self.process.stdout.readline().strip()
        if not self.pty.startswith("/dev/"):
            self.stop()
            raise ScaleError("simulator printed no terminal: %r" % self.pty)

    def plug_in_again(self, args=()):
        """The scale unplugged and plugged in again: a new terminal behind the
        same link, as a replugged USB adapter comes back under its name."""
        self.stop()
        self._start(args)

    def lines(self):
        """The log lines of every terminal this scale has had, in order."""
        found = []
        for path in self.logs:
            try:
                with open(path, encoding="latin-1") as log:
                    found += log.read().splitlines()
            except FileNotFoundError:
                pass
        return found

    def commands(self):
        """(ms, letter) of each command byte the scale received."""
        found = []
        for line in self.lines():
            m = re.match(r"(\d+) ms rx 0x4([123]) ", line)
            if m:
                found.append((int(m.group(1)), "ABC"[int(m.group(2)) - 1]))
        return found

    def deliveries(self):
        """(ms, count) each time the line emptied: the last byte of what
        was sent (a reply) reached the other side then."""
        found = []
        for line in self.lines():
            m = re.match(r"(\d+) ms delivered (\d+) bytes$", line)
            if m:
                found.append((int(m.group(1)), int(m.group(2))))
        return found

    def control(self, line, timeout_s=10):
        """Sends a control command and waits until the simulator has taken it."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if any(("control %s: ok" % line) in logged for logged in self.lines()):
                return
            time.sleep(0.01)
        raise ScaleError("simulator did not take %r" % line)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(5)
            except (BrokenPipeError, ValueError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
