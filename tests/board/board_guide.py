#!/usr/bin/env python3
"""The user guide's examples of the board program (docs/guide-utilisateur.md,
part 2) come from real runs: each serial-monitor session shown there is
played on the simulated board and its text compared with the guide's copy,
and so are the readings vardelo-host shows.

  board_guide.py check SIMULATOR FIRMWARE HOST LIBRARY GUIDE
  board_guide.py print SIMULATOR FIRMWARE HOST LIBRARY

In the guide, each example is the code block that follows a marker line
"<!-- carte simulée : NAME -->"; in a session, "> TEXT" is what the teacher
types in the serial monitor (sent with its line end) and the lines after it
are the board's reply; the line REOPENED (below) says the teacher closed the
monitor and opened it again, which restarts the board. Runs inside
tests/support/hermetic.sh (vardelo-host loads the library, which probes the
serial ports).
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "board_simulator"))
from simulated_board import BoardError, SimulatedBoard, wait_until_zeroed  # noqa: E402

MARKER = re.compile(r"^<!-- carte simulée : (.+) -->$")
CELL = "437.5"  # counts per gram of the cell in the calibration example: far from the default factor
REOPENED = "(moniteur série fermé puis rouvert : la carte redémarre)"

# Each session: the simulator's options, the channels whose power-on zero
# to wait for, then its steps: ("load", channel, grams) puts a load on (and
# waits for the board to see it whole), ("type", text, lines) is typed at
# the monitor and answered with that many lines, ("reopen",) closes the
# monitor and opens it again.
SESSIONS = {
    "premier essai": {
        "options": ["--absent", "1", "--absent", "2"],
        "zeroed": [0],
        "steps": [("type", "A", 1), ("type", "B", 1), ("type", "aide", 11)],
    },
    "étalonnage": {
        "options": ["--absent", "1", "--absent", "2", "--counts-per-gram", CELL],
        "zeroed": [0],
        "steps": [("load", 0, 500), ("type", "A", 1), ("type", "etalonne 0 500", 2), ("type", "A", 1),
                  ("load", 0, 0), ("type", "A", 1), ("type", "reglages", 5)],
    },
    "tare": {
        "options": ["--absent", "1", "--absent", "2"],
        "zeroed": [0],
        "steps": [("load", 0, 80), ("type", "A", 1), ("type", "tare 0", 2), ("type", "A", 1),
                  ("load", 0, 105.5), ("type", "A", 1), ("reopen",), ("type", "A", 1)],
    },
    "refus": {
        "options": ["--absent", "1", "--absent", "2"],
        "zeroed": [0],
        "steps": [("type", "etalonne 0 500", 2), ("type", "etalonne 0 0", 1), ("type", "etalonne 1 500", 1)],
    },
    "zéro fixe": {
        "options": ["--absent", "1", "--absent", "2"],
        "zeroed": [0],
        "steps": [("type", "zero fixe", 2), ("type", "tare 0", 2)],
    },
    "facteur": {
        "options": ["--absent", "1", "--absent", "2", "--counts-per-gram", CELL],
        "zeroed": [0],
        "steps": [("type", "facteur 0 437.5", 1), ("load", 0, 500), ("type", "A", 1)],
    },
    "fautes de frappe": {
        "options": ["--absent", "1", "--absent", "2"],
        "zeroed": [0],
        "steps": [("type", "Tare 0", 1), ("type", "bonjour", 1), ("type", "tare0", 2)],
    },
    "défaut": {
        "options": ["--absent", "1", "--data-line-low", "2"],
        "zeroed": [0],
        "steps": [("type", "C", 1), ("type", "reglages", 5)],
    },
}
HOST_EXAMPLE = "vardelo-host"


def play_session(simulator, firmware, session):
    board = SimulatedBoard(simulator, firmware, session["options"], restart_on_open=True)
    try:
        wait_until_zeroed(board, session["zeroed"])
        # Opening the monitor restarts the board, as on an Uno.
        monitor = board.open_monitor(session["zeroed"])
        # One second after the start, a channel never heard from is absent.
        board.wait_simulated(board.program_start_us() + 1100000)
        text = []
        for step in session["steps"]:
            if step[0] == "load":
                board.set_load(step[1], step[2])
            elif step[0] == "reopen":
                monitor.close()
                monitor = board.open_monitor(session["zeroed"])
                text.append(REOPENED)
            else:
                text.append("> " + step[1])
                text += monitor.ask(step[1], step[2])
        monitor.close()
        return text
    finally:
        board.stop()


def host_readings(simulator, firmware, host, library):
    """The readings vardelo-host shows, through the library, on the board
    carrying 12.35 g, 250 g and 0.5 g: the run command's demo, as a user runs it."""
    completed = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "demo.py"), "board", simulator, firmware,
                                "--", host, library, "--read", "0,1,2", "--count", "3"],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    output = completed.stdout.decode("utf-8", "replace")
    if completed.returncode != 0:
        raise BoardError("the demo ended with status %d: %s" % (completed.returncode, output[-2000:]))
    return [line.rstrip("\r") for line in output.splitlines() if line.startswith("lecture ")]


def real_examples(simulator, firmware, host, library):
    examples = {name: play_session(simulator, firmware, session) for name, session in SESSIONS.items()}
    examples[HOST_EXAMPLE] = host_readings(simulator, firmware, host, library)
    return examples


def guide_examples(guide):
    """{name: lines} of the code blocks after the markers."""
    with open(guide, encoding="utf-8") as file:
        lines = file.read().splitlines()
    found = {}
    for i, line in enumerate(lines):
        m = MARKER.match(line)
        if not m:
            continue
        if i + 1 >= len(lines) or not lines[i + 1].startswith("```"):
            raise BoardError("no code block after %r" % line)
        end = next((j for j in range(i + 2, len(lines)) if lines[j].strip() == "```"), None)
        if end is None:
            raise BoardError("the code block after %r has no end" % line)
        found[m.group(1)] = lines[i + 2:end]
    return found


def main():
    if len(sys.argv) < 6 or sys.argv[1] not in ("check", "print") or (sys.argv[1] == "check") != (len(sys.argv) == 7):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    simulator, firmware, host, library = sys.argv[2:6]
    try:
        real = real_examples(simulator, firmware, host, library)
    except BoardError as error:
        print("FAIL: %s" % error)
        return 1
    if sys.argv[1] == "print":
        for name, text in real.items():
            print("<!-- carte simulée : %s -->\n```text\n%s\n```\n" % (name, "\n".join(text)))
        return 0
    try:
        shown = guide_examples(sys.argv[6])
    except BoardError as error:
        print("FAIL: %s" % error)
        return 1
    failures = 0
    for name, text in real.items():
        if name not in shown:
            print("FAIL: the guide has no example %r" % name)
            failures += 1
        elif shown[name] != text:
            print("FAIL: the guide's example %r differs from a real run:\n--- guide\n%s\n--- real run\n%s" %
                  (name, "\n".join(shown[name]), "\n".join(text)))
            failures += 1
        else:
            print("ok: %s" % name)
    for name in sorted(set(shown) - set(real)):
        print("FAIL: the guide's example %r is not played here" % name)
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
