"""A program run on a pseudo-terminal that is its controlling terminal, the
way a host runs at a user's terminal. Without a display the library asks its
port question there: the title, "disponibles : |...", then the prompt
"Port : " with no line end. The answer is typed once the prompt shows, as a
user would; "<cancel>" types Ctrl-D, the terminal's end of input.

  host = PtyHost([program, arg...], answer="/dev/ttyUSB0")
  while (line := host.read_line(deadline)) is not None: ...
  status = host.wait()

PipedHost reads a program the same way through pipes (a Windows host under
Wine, which answers its window from a thread of its own).
"""
import os
import pty
import select
import signal
import subprocess
import time

# The end-to-end host's step (tests/e2e/e2e_host.cpp) that pauses past the
# library's one-second cache: the next reading is an exchange of its own.
PAST_THE_CACHE = "sleep:1050"

QUESTION_LIST = b"disponibles : "
PROMPT = b"Port : "
CANCEL = "<cancel>"


def prompt_shown(output):
    """True once the port question's prompt follows its list in the output."""
    start = output.find(QUESTION_LIST)
    return start >= 0 and output.find(PROMPT, start) >= 0


class HostTimeout(Exception):
    pass


class _Output:
    """Lines and chunks of what a program writes on a file descriptor."""

    def _setup(self, fd, on_output):
        self.fd = fd
        self.on_output = on_output
        self.seen = b""
        self.pending = b""
        self.ended = False

    def _before_read(self):
        pass

    def read_chunk(self, deadline):
        """What the program writes next, b"" once it has ended; HostTimeout
        when it writes nothing before the deadline (time.monotonic())."""
        while True:
            self._before_read()
            if self.ended:
                return b""
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise HostTimeout("the program wrote nothing more in time; so far: %r" % self.seen[-400:])
            ready, _, _ = select.select([self.fd], [], [], remaining)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # EIO: the program and its terminal are gone
                chunk = b""
            if not chunk:
                self.ended = True
                return b""
            self.seen += chunk
            if self.on_output:
                self.on_output(chunk)
            return chunk

    def read_line(self, deadline):
        """The next line, without its line end, as bytes; None at the end."""
        while b"\n" not in self.pending:
            chunk = self.read_chunk(deadline)
            if not chunk:
                if self.pending:
                    line, self.pending = self.pending, b""
                    return line.rstrip(b"\r")
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.rstrip(b"\r")

    def read_to_end(self, deadline):
        """Everything the program writes until it ends."""
        while self.read_chunk(deadline):
            pass
        return self.seen


class PtyHost(_Output):
    def __init__(self, argv, answer=None, env=None, typing_delay_s=0.0, on_output=None):
        """argv[0] is executed with argv; `answer` is typed at the prompt
        (None: never); `on_output` sees every chunk the program writes."""
        self.answer = answer
        self.typing_delay_s = typing_delay_s
        self.answered = False
        pid, fd = pty.fork()
        if pid == 0:
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            os.execve(argv[0], argv, env if env is not None else os.environ)
        self.pid = pid
        self._setup(fd, on_output)

    def write(self, text):
        os.write(self.fd, text.encode("latin-1") if isinstance(text, str) else text)

    def _before_read(self):
        if self.answered or self.answer is None or not prompt_shown(self.seen):
            return
        self.answered = True
        if self.typing_delay_s:
            time.sleep(self.typing_delay_s)
        self.write("\x04" if self.answer == CANCEL else self.answer + "\n")

    def wait(self):
        """The program's exit status (negative: the signal that ended it)."""
        _, status = os.waitpid(self.pid, 0)
        try:
            os.close(self.fd)
        except OSError:
            pass
        return os.waitstatus_to_exitcode(status)

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return self.wait()


class PipedHost(_Output):
    def __init__(self, argv, env=None, on_output=None):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self._setup(self.process.stdout.fileno(), on_output)

    def write(self, text):
        self.process.stdin.write(text.encode("latin-1") if isinstance(text, str) else text)
        self.process.stdin.flush()

    def wait(self):
        return self.process.wait()

    def kill(self):
        self.process.kill()
        return self.process.wait()
