#!/usr/bin/env python3
"""Copies its standard input to its standard output as it comes, byte for
byte, save Wine's report that it could not start the program at all:

    Application could not be started, or no application associated with the specified file.
    ShellExecuteEx failed: Internal error.

Wine starts a program through start.exe, which on a loaded machine now and
then fails in ShellExecuteEx and says so on the program's standard output,
the program never run. That report is held back, with whatever follows it,
and the file named on the command line is created, so that wine_run.sh
starts the program again and its caller sees only the program's output.

Only the output's first bytes are looked at, and only while they are the
start of that report: a program's own output passes at once, a prompt with
no line end included.

  wine_start_filter.py MARKER_FILE
  wine_start_filter.py --self-test     the filter on a table of outputs
"""
import os
import signal
import subprocess
import sys
import tempfile

REPORT = b"Application could not be started, or no application associated with the specified file."


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def self_test():
    """Each output in chunks, as Wine's pipe brings them: what passes, and
    whether the mark is left."""
    report = REPORT + b"\nShellExecuteEx failed: Internal error.\n\n"
    cases = [
        ([b"vardelo-host 1.0.0\n"], b"vardelo-host 1.0.0\n", False, "a program's output"),
        ([b"Votre choix (1 \xe0 6) : "], b"Votre choix (1 \xe0 6) : ", False, "a prompt with no line end"),
        ([], b"", False, "no output"),
        ([b"Appl"], b"Appl", False, "output that ends inside the report's first words"),
        ([b"Application started\n"], b"Application started\n", False, "the report's first word, then others"),
        ([report], b"", True, "the report in one chunk"),
        ([report[:10], report[10:50], report[50:]], b"", True, "the report in three chunks"),
        ([b"A:12.35 g\r\n", report], b"A:12.35 g\r\n" + report, False, "the report's words after output"),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for chunks, expected, marked, meaning in cases:
            marker = os.path.join(work, "mark")
            if os.path.exists(marker):
                os.remove(marker)
            filter_process = subprocess.Popen([sys.executable, __file__, marker], stdin=subprocess.PIPE,
                                              stdout=subprocess.PIPE)
            for chunk in chunks:
                filter_process.stdin.write(chunk)
                filter_process.stdin.flush()
            out, _ = filter_process.communicate()
            if out != expected or os.path.exists(marker) != marked:
                failures.append("%s: passed %r (expected %r), marked %s (expected %s)"
                                % (meaning, out, expected, os.path.exists(marker), marked))
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("PASS: %d outputs" % len(cases))
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    marker = sys.argv[1]
    # A Ctrl-C for the program reaches its whole process group: what the
    # program writes as it stops ("arrêt demandé") must still pass.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    source, sink = sys.stdin.fileno(), sys.stdout.fileno()
    held = b""
    deciding, reported = True, False
    try:
        while True:
            chunk = os.read(source, 65536)
            if not chunk:
                break
            if reported:
                continue
            if not deciding:
                write_all(sink, chunk)
                continue
            held += chunk
            if held.startswith(REPORT):
                reported = True
                with open(marker, "w", encoding="ascii") as file:
                    file.write("Wine did not start the program\n")
            elif not REPORT.startswith(held):
                deciding = False
                write_all(sink, held)
            # else: still the start of the report; wait for more
        if deciding and not reported:
            write_all(sink, held)
    except BrokenPipeError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
