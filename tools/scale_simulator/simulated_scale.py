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
        log_dir = log_dir or tempfile.mkdtemp(prefix="vardelo-scale-")
        os.makedirs(log_dir, exist_ok=True)
        self.log = os.path.join(log_dir, "scale.log")
        command = [simulator, "--log", self.log] + list(args)
        if link:
            command += ["--link", link]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.pty = self.process.stdout.readline().strip()
        if not self.pty.startswith("/dev/"):
            self.stop()
            raise ScaleError("simulator printed no terminal: %r" % self.pty)

    def lines(self):
        try:
            with open(self.log, encoding="latin-1") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def commands(self):
        """(ms, letter) of each command byte the scale received."""
        found = []
        for line in self.lines():
            m = re.match(r"(\d+) ms rx 0x4([123]) ", line)
            if m:
                found.append((int(m.group(1)), "ABC"[int(m.group(2)) - 1]))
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
