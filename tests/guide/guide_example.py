#!/usr/bin/env python3
"""Checks of the user guide's Python example, docs/examples/lire_masses.py.

  guide_example.py scale    SIMULATOR LIBRARY EXAMPLE GUIDE
  guide_example.py no-scale SIMULATOR LIBRARY EXAMPLE
  guide_example.py same     EXAMPLE GUIDE

scale: the simulated scale is linked at /dev/ttyUSB0; the example runs on a
pseudo-terminal that is its controlling terminal, so the library asks its
port question there and this driver answers /dev/ttyUSB0. The printed texts
and masses must be the library's and the simulator's, the scale must have
been asked once per reading, a second apart, and the whole terminal output
must be the one the guide shows.
no-scale: the port question is cancelled (Ctrl-D); every reading must be
reported as the error reading and nothing may reach the scale.
same: the guide's copy of the example must be the file, byte for byte.

The first two run inside tests/support/hermetic.sh (a private /dev holding
no serial device of the machine), without DISPLAY.
"""
import os
import re
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "scale_simulator"))
from simulated_scale import ScaleError, SimulatedScale  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pty_host import CANCEL, HostTimeout, PtyHost  # noqa: E402

LINK = "/dev/ttyUSB0"
DEADLINE_S = 60
# Masses given to the simulator, in grams as the scale sends them, and what
# the library must make of them: grams through stdead, decigrams through stdea.
MASSES = {"A": "12.35", "B": "250.00", "C": "0.50"}
EXPECTED = [("masse (g) contacts 0-1", 12.35, 124),
            ("masse (g) contacts 2-3", 250.0, 2500),
            ("masse (g) contacts 4-5", 0.5, 5)]
TITLE = "Arduino+SEN0160"
DETAIL = "balance Arduino+DFRobot SEN0160(9600 bauds) par Ostrevin, le 6 avril 2015"
QUESTION = ["Choix du port de communication pour Arduino+SEN0160", "disponibles : |" + LINK]
ROUNDS = 2
WAIT_MS = 200

# Markers in the guide: the example's code block and its output on the
# simulated scale each follow one of these lines.
CODE_MARKER = "<!-- docs/examples/lire_masses.py -->"
OUTPUT_MARKER = "<!-- sortie de lire_masses.py sur la balance simulée -->"
# The path the guide's output shows on its "Pilote :" line.
GUIDE_LIBRARY = "./vardelo_arduino_SEN0160.so"


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def start_scale(simulator_path):
    args = []
    for channel, grams in MASSES.items():
        args += ["--mass", "%s=%s" % (channel, grams)]
    scale = SimulatedScale(simulator_path, args, tempfile.mkdtemp(prefix="vardelo-guide-"), LINK)
    expect(os.path.islink(LINK), "simulator made no link at %s" % LINK)
    return scale


def run_example(example, library, answer):
    """Runs the example on a pty, answers the port question with `answer`
    (text, or CANCEL), and returns (exit status, terminal output as text)."""
    host = PtyHost([sys.executable, example, library], answer=answer)
    try:
        output = host.read_to_end(time.monotonic() + DEADLINE_S)
    except HostTimeout:
        host.kill()
        raise Failure("the example did not end in %d s; its output so far:\n%s"
                      % (DEADLINE_S, host.seen.decode("utf-8", "replace")))
    status = host.wait()
    text = output.decode("utf-8", "replace").replace("\r\n", "\n")
    print(text, end="" if text.endswith("\n") else "\n")
    expect(host.answered, "the library never asked for the port on the terminal")
    return status, text


def check_status(status):
    if status < 0:
        raise Failure("the example was killed by signal %s" % signal.Signals(-status).name)
    expect(status == 0, "the example ended with status %d" % status)


def check_description(lines):
    expect(lines[1:4] == QUESTION + ["Port : " + LINK],
           "the port question read %r, expected %r" % (lines[1:4], QUESTION + ["Port : " + LINK]))
    want = ["Titre : " + TITLE, "Détail : " + DETAIL, "Voies :"]
    want += ["  ead(%d) : %s" % (channel, name) for channel, (name, _, _) in enumerate(EXPECTED)]
    want += ["  sad(0) : délai/mesure (s)"]
    expect(lines[4:11] == want, "the description read %r, expected %r" % (lines[4:11], want))
    want = "Délai fixé à %d ms ; rsad(0) rend %s" % (WAIT_MS, float(WAIT_MS))
    expect(lines[11] == want, "the wait line read %r, expected %r" % (lines[11], want))


# Library path, port question (3), description (7), wait: then the readings.
HEADER_LINES = 12
READING = re.compile(r"^(.+) : (-?[0-9.]+) g, soit (-?\d+) dg$")


def readings(lines):
    return lines[HEADER_LINES:]


def run_with_scale(simulator_path, library, example, answer):
    """Runs the example with the simulated scale plugged in and the port
    question answered with `answer`; returns the scale and the output lines."""
    sim = start_scale(simulator_path)
    try:
        status, text = run_example(example, library, answer)
    finally:
        sim.stop()
    check_status(status)
    lines = text.splitlines()
    expect(len(lines) == HEADER_LINES + 3 * ROUNDS,
           "%d lines of output, expected %d" % (len(lines), HEADER_LINES + 3 * ROUNDS))
    return sim, lines


def scenario_scale(simulator_path, library, example, guide):
    sim, lines = run_with_scale(simulator_path, library, example, LINK)
    expect(lines[0] == "Pilote : " + library, "the first line read %r" % lines[0])
    check_description(lines)
    for index, line in enumerate(readings(lines)):
        name, grams, decigrams = EXPECTED[index % 3]
        m = READING.match(line)
        expect(m is not None, "reading %d is not a mass: %r" % (index + 1, line))
        expect(m.group(1) == name, "reading %d names %r, expected %r" % (index + 1, m.group(1), name))
        expect(float(m.group(2)) == grams, "reading %d gave %s g, expected %s" % (index + 1, m.group(2), grams))
        expect(int(m.group(3)) == decigrams,
               "reading %d gave %s dg, expected %d" % (index + 1, m.group(3), decigrams))

    # Each reading is a fresh answer of the scale, a second after the last.
    commands = sim.commands()
    letters = "".join(letter for _, letter in commands)
    expect(letters == "ABC" * ROUNDS, "the scale received %r, expected %r" % (letters, "ABC" * ROUNDS))
    gaps = [b[0] - a[0] for a, b in zip(commands, commands[1:])]
    expect(all(gap >= 990 for gap in gaps), "two commands less than a second apart: gaps %r ms" % gaps)

    # The guide shows this very output, the library's path aside.
    shown = block_after(read_text(guide), OUTPUT_MARKER, "the example's output")
    got = "\n".join(["Pilote : " + GUIDE_LIBRARY] + lines[1:]) + "\n"
    if shown != got:
        raise Failure("the guide's output of the example differs from a run:\n--- guide\n%s--- run\n%s"
                      % (shown, got))


def scenario_no_scale(simulator_path, library, example):
    # Ctrl-D at the question: the user cancels, no port is opened.
    sim, lines = run_with_scale(simulator_path, library, example, CANCEL)
    expect(lines[3] == "Port : ", "the cancelled question read %r" % lines[3])
    for index, line in enumerate(readings(lines)):
        want = "%s : -777.77 (pas de réponse utilisable de la balance)" % EXPECTED[index % 3][0]
        expect(line == want, "reading %d read %r, expected %r" % (index + 1, line, want))
    expect(sim.commands() == [], "the scale was asked although no port was chosen")


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as error:
        raise Failure("cannot read %s: %s" % (path, error))


def block_after(text, marker, what):
    """The content of the fenced code block that follows the marker line."""
    lines = text.splitlines(keepends=True)
    starts = [i for i, line in enumerate(lines) if line.strip() == marker]
    expect(len(starts) == 1, "the guide has %d markers %r for %s, expected 1" % (len(starts), marker, what))
    i = starts[0] + 1
    while i < len(lines) and not lines[i].strip():
        i += 1
    expect(i < len(lines) and lines[i].startswith("```"), "no code block follows %r in the guide" % marker)
    fence = re.match(r"`+", lines[i]).group(0)
    body = []
    for line in lines[i + 1:]:
        if line.rstrip("\n") == fence:
            return "".join(body)
        body.append(line)
    raise Failure("the code block after %r is not closed" % marker)


def scenario_same(example, guide):
    shown = block_after(read_text(guide), CODE_MARKER, "the example's code")
    actual = read_text(example)
    if shown != actual:
        shown_lines, actual_lines = shown.splitlines(), actual.splitlines()
        for number, (a, b) in enumerate(zip(shown_lines, actual_lines), start=1):
            if a != b:
                raise Failure("line %d differs:\n  guide: %r\n  file:  %r" % (number, a, b))
        raise Failure("the guide shows %d lines, the file has %d" % (len(shown_lines), len(actual_lines)))


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    counts = {"scale": 6, "no-scale": 5, "same": 4}
    if mode not in counts or len(sys.argv) != counts[mode]:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(Failure("the check took too long")))
    signal.alarm(DEADLINE_S + 30)
    try:
        if mode == "scale":
            scenario_scale(*sys.argv[2:])
        elif mode == "no-scale":
            scenario_no_scale(*sys.argv[2:])
        else:
            scenario_same(*sys.argv[2:])
    except (Failure, ScaleError) as failure:
        print("FAIL %s: %s" % (mode, failure))
        return 1
    print("PASS %s" % mode)
    return 0


if __name__ == "__main__":
    sys.exit(main())
