#!/usr/bin/env python3
"""End-to-end scenarios: a host loads the built library, the port question is
answered with the simulated scale's port, and the masses come back through the
exports. Runs inside tests/support/hermetic.sh (a private /dev with no serial
device of the machine).

  e2e.py linux   HOST LIBRARY SIMULATOR JOURNAL_LINES SCENARIO
  e2e.py windows HOST.exe LIBRARY.dll SIMULATOR JOURNAL_LINES SCENARIO   (needs DISPLAY)

JOURNAL_LINES is tools/journal_lines: the scenarios read the library's
journal through its own contract, never with words of their own.

Linux: the host runs on a pseudo-terminal that is its controlling terminal,
so the library asks its question there and this driver answers it, as a user
at a terminal would. Windows: the host, under Wine, answers the dialog from
a thread of its own; the simulator's terminal is mapped as COM5.
"""
import fcntl
import os
import re
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "scale_simulator"))
from simulated_scale import ScaleError, SimulatedScale  # noqa: E402
sys.path.insert(0, SUPPORT)
from journal_lines import JournalLines, of_kind  # noqa: E402
from pty_host import PAST_THE_CACHE as PAST_THE_CACHE_STEP, HostTimeout, PipedHost, PtyHost  # noqa: E402
DEADLINE_S = 120
LINES = None  # the journal's lines, through tools/journal_lines: set in main()


class Failure(Exception):
    pass


class Host:
    """Runs the host with its steps: on Linux on a terminal of its own, whose
    port question is answered there; under Wine through pipes, the host
    answering the window itself."""

    def __init__(self, platform, host, library, steps, answer, com_ports, options=(), env=None):
        env = dict(os.environ, **(env or {}))
        if platform == "linux":
            self.program = PtyHost([host, library] + list(options) + steps, answer=answer, env=env)
        else:
            env["VARDELO_WINE_COM"] = com_ports
            argv = [os.path.join(SUPPORT, "wine_run.sh"), host, library] + list(options) + ["--answer", answer] + steps
            self.program = PipedHost(argv, env=env)

    def write(self, text):
        self.program.write(text)

    def read_line(self, deadline):
        try:
            line = self.program.read_line(deadline)
        except HostTimeout as timeout:
            raise Failure(str(timeout))
        return None if line is None else line.decode("latin-1")

    def wait(self):
        return self.program.wait()


RESULT = re.compile(r"^(\S+) = (.*) @(\d+) \+(\d+)$")


def hold_exclusively(path):
    """A terminal that another program holds, as a terminal program would."""
    master, slave = os.openpty()
    fcntl.flock(slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
    os.symlink(os.ttyname(slave), path)
    return master, slave


def run(platform, host_path, library, simulator_path, scenario):
    log_dir = tempfile.mkdtemp(prefix="vardelo-e2e-")
    # (Linux link, Windows port) of the scale the question is answered with,
    # then of the other scales plugged in.
    ports = scenario.get("ports", [("/dev/ttyUSB0", "COM5")])
    sims = []
    held = []
    try:
        for i, (linux_link, windows_port) in enumerate(ports):
            args = scenario.get("simulator", []) if i == 0 else scenario.get("other_simulator", [])
            # Under Wine the COM port is mapped to a link of the test's own,
            # which goes with the scale: a scale unplugged for good is not
            # found again on a terminal number another test has been given
            # since, and a replugged one is found behind the same link.
            link = linux_link if platform == "linux" else os.path.join(log_dir, "port-%d" % i)
            sims.append(SimulatedScale(simulator_path, args, os.path.join(log_dir, str(i)), link))
        if platform == "linux":
            held = [hold_exclusively(path) for path in scenario.get("held_ports", [])]
        sim = sims[0]
        port = ports[0][0] if platform == "linux" else ports[0][1]
        answer = scenario.get("answer", {}).get(platform, port)
        com_ports = " ".join("%s=%s" % (w, s.link or s.pty) for (_, w), s in zip(ports, sims))
        actions = list(scenario.get("actions", []))
        results = []
        during = []
        question = None
        env = {}
        journal = os.path.join(log_dir, "journal.txt")
        if scenario.get("journal"):
            env["VARDELO_JOURNAL"] = journal if platform == "linux" else "Z:" + journal.replace("/", "\\")
        options = []
        if scenario.get("during_question"):
            options = ["--during-question", ",".join(scenario["during_question"])]
        steps = [step for step, _ in scenario["plan"]]
        host = Host(platform, host_path, library, steps, answer, com_ports, options, env)
        deadline = time.monotonic() + DEADLINE_S
        while True:
            line = host.read_line(deadline)
            if line is None:
                break
            print("  host: " + line)
            if line.startswith("during question: "):
                during.append(line[len("during question: "):])
            elif line.startswith("question = "):
                question = line[len("question = "):].strip('"')
            elif "disponibles : " in line and question is None:
                question = line[line.index("disponibles : "):].strip()
            elif line == "await":
                action = actions.pop(0)
                action(sim)
                host.write("go\n")
            else:
                m = RESULT.match(line)
                if m:
                    results.append((m.group(1), m.group(2), int(m.group(3)), int(m.group(4))))
        status = host.wait()
        if status != 0:
            raise Failure("host ended with status %d" % status)
    finally:
        for each in sims:
            each.stop()
        for master, slave in held:
            os.close(master)
            os.close(slave)
    for i, each in enumerate(sims):
        for line in each.lines():
            print("  scale %d: %s" % (i, line))
    if scenario.get("journal"):
        with open(journal, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                print("  journal: " + line.rstrip("\r\n"))
        scenario["journal_lines"] = LINES.read(journal)
    scenario["during_results"] = during
    return results, question, sims


def expect(condition, message):
    if not condition:
        raise Failure(message)


def check_results(results, plan):
    """Each step's result against the plan's (step, expected) pairs."""
    got = [(step, value) for step, value, _, _ in results]
    for (step, value), (_, want) in zip(got, plan):
        if want is not None:
            expect(value == want, "%s gave %s, expected %s" % (step, value, want))
    expect(len(got) == len(plan), "%d results, expected %d" % (len(got), len(plan)))


PAST_THE_CACHE = (PAST_THE_CACHE_STEP, "slept")
# The driver acts on the scale at this step, then tells the host to go on.
AWAIT = ("await", "go")


def spacing_ok(commands):
    return all(b[0] - a[0] >= 990 for a, b in zip(commands, commands[1:]))


# ---- scenarios ------------------------------------------------------------
# Each: simulator options, the plan (each host step with its expected result,
# None: not checked), the actions taken at each "await", and a final check.

def scenario_masses():
    # Before a channel's first exchange it reads the error reading in every
    # flavour: no mass was measured, 0 g would be one nobody weighed.
    plan = [("ead:0", "-777.77"), ("ea:1", "-7778"), ("stdeadstr:2", '"-777.7700195313"'), AWAIT,
            ("sad:0:100", "100"), PAST_THE_CACHE,
            ("ead:0", "12.35"), ("ea:0", "124"), ("ead:1", "-777.77"), ("ead:2", "-777.77"), PAST_THE_CACHE,
            ("stdeadstr:1", '"250"'), ("cead:1", "250"), ("stdea:1", "2500"), ("eadouble:1", "250"),
            ("ceadouble:0.5", "250"), PAST_THE_CACHE,
            ("ceadstr:2", '"0.5"'), ("cea:2", "5"), ("stdead:2", "0.5"), ("stdeadouble:2", "0.5"),
            ("stdeadstr:0.5", '"12.3500003815"'), ("ead:5", "-777.77"), ("ea:5", "-7778"), ("cead:-1", "-777.77")]

    def no_traffic_in_first_second(sim):
        expect(sim.commands() == [], "the first second after load went to the scale")

    def check(results, sim, question, platform):
        check_results(results, plan)
        letters = "".join(c for _, c in sim.commands())
        expect(letters == "ABC", "the scale received %r, expected one A, one B, one C" % letters)
        expect(spacing_ok(sim.commands()), "two exchanges less than a second apart")
        want = "disponibles : |/dev/ttyUSB0" if platform == "linux" else "disponibles : |Com5"
        expect(question == want, "the question read %r, expected %r" % (question, want))

    return {"simulator": ["--mass", "A=12.35", "--mass", "B=250.00", "--mass", "C=0.50"],
            "plan": plan, "actions": [no_traffic_in_first_second], "check": check}


def reply_cases():
    """The reply table shared with the unit tests: (reply, grams, decigrams),
    the reply written with the simulator's escapes."""
    cases = []
    with open(os.path.join(HERE, "..", "data", "reply_table.tsv"), encoding="ascii") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            reply, _text, grams, decigrams, _meaning = line.split("\t")
            cases.append((reply, grams, decigrams))
    return cases


def scenario_replies():
    # The table's board has ended a reply with a line end before: the first
    # reading here, the usual reply, makes it so.
    plan = [("sad:0:100", "100"), PAST_THE_CACHE, ("ead:0", "12.35")]
    actions = []
    cases = reply_cases()
    for reply, grams, decigrams in cases:
        plan += [AWAIT, PAST_THE_CACHE, ("ead:0", grams), ("ea:0", decigrams)]
        actions.append(lambda sim, reply=reply: sim.control("reply A " + reply))

    def check(results, sim, question, platform):
        check_results(results, plan)
        expect(len(sim.commands()) == len(cases) + 1, "one exchange per reply expected")

    return {"plan": plan, "actions": actions, "check": check}


def scenario_rate():
    plan = [("sad:0:0", "0"), ("repeat:3600:ead:0", None), ("repeat:10:ead:1", None), ("repeat:10:ead:2", None)]

    def check(results, sim, question, platform):
        commands = sim.commands()
        expect(2 <= len(commands) <= 4, "%d exchanges in about 3.6 s" % len(commands))
        expect(spacing_ok(commands), "two exchanges less than a second apart: %r" % commands)
        calls = int(results[1][1].split()[0])
        expect(calls > 1000, "only %d calls in 3.6 s: the cache did not answer" % calls)
        # A tight loop on a channel never measured reads -777.77, never 0 g.
        for (step, value, _, _), mass in zip(results[1:], ("12.35", "250", "0.5")):
            seen = value.split(", values ")[1].split("|")
            expect(set(seen) <= {"-777.77", mass}, "%s read %r: only -777.77 or %s" % (step, seen, mass))

    return {"plan": plan, "check": check}


def scenario_late_tail():
    # The first reply stops after "A:12" for 700 ms: the library reads it
    # until the line falls silent, with no line end: a board that has not
    # ended a reply with one yet ends its replies with the silence. The tail
    # ".35 g" CR LF comes later and waits on the line; it is thrown away
    # before the next command, so the next reading is whole (it used to
    # start with the tail and read 0.3512). That board has shown its line
    # end now: the same pause again is a reply cut short, no reading.
    plan = [("sad:0:200", "200"), PAST_THE_CACHE, ("ead:0", "12"), AWAIT, PAST_THE_CACHE, ("ead:0", "12.35"), AWAIT,
            PAST_THE_CACHE, ("ead:0", "-777.77"), AWAIT, PAST_THE_CACHE, ("ead:0", "12.35")]

    def after_the_tail(mode, tails):
        def act(sim):
            deadline = time.monotonic() + 10
            while sum(" tx " in line for line in sim.lines()) < tails:
                expect(time.monotonic() < deadline, "the tail was never sent")
                time.sleep(0.01)
            sim.control("mode " + mode)
        return act

    def check(results, sim, question, platform):
        check_results(results, plan)
        expect(len(sim.commands()) == 4, "four exchanges expected, got %r" % sim.commands())
        cut = of_kind(scenario["journal_lines"], "interrupted_reply_reading")
        expect(len(cut) == 1 and cut[0][0] == "A:12", "the cut reply was not told: %r" % cut)

    scenario = {"simulator": ["--mode", "tail:700:4"], "plan": plan, "journal": True,
                "actions": [after_the_tail("normal", 1), lambda sim: sim.control("mode tail:700:4"),
                            after_the_tail("normal", 2)],
                "check": check}
    return scenario


def scenario_absent(answer_linux, answer_windows):
    plan = [("ead:0", "-777.77"), ("sad:0:100", "100"), PAST_THE_CACHE, ("ead:0", "-777.77"), ("ea:1", "-7778"),
            ("stdeadstr:2", '"-777.7700195313"'), PAST_THE_CACHE, ("ceadstr:2", '"-777.7700195313"')]

    def check(results, sim, question, platform):
        check_results(results, plan)
        expect(sim.commands() == [], "the scale was reached on a link that should be absent")

    return {"answer": {"linux": answer_linux, "windows": answer_windows}, "plan": plan, "check": check}


def scenario_silent():
    plan = [("sad:0:50", "50"), PAST_THE_CACHE, ("ead:0", "-777.77"), ("ea:0", "-7778")]

    def check(results, sim, question, platform):
        check_results(results, plan)
        expect(len(sim.commands()) == 1, "one command expected")

    return {"simulator": ["--mode", "silent"], "plan": plan, "check": check}


def scenario_endless():
    # The board floods the line from the first command on, faster than any
    # serial line. After the wait the terminal holds more than the 1024 bytes
    # a reply may have, so each reply is cut by the size bound. (The same
    # board at 9600 baud is cut by the time bound: scenario real_line.)
    # A reply the size or time bound had to cut is no reply, however many
    # digits it held; the backlog is thrown away before the next.
    plan = [("sad:0:300", "300"), PAST_THE_CACHE, ("ead:0", "-777.77"), PAST_THE_CACHE, ("ead:1", "-777.77")]

    def check(results, sim, question, platform):
        check_results(results, plan)
        expect(len(sim.commands()) == 2, "two exchanges expected, got %r" % sim.commands())

    return {"simulator": ["--mode", "endless", "--pace", "flood"], "plan": plan, "check": check}


def scenario_negative_wait():
    # No wait at all: the reply, at the line's pace, is read to its end.
    plan = [("sad:0:-5", "-5"), PAST_THE_CACHE, ("ead:0", "12.35"), ("sad:0:40000", "40000"), PAST_THE_CACHE,
            ("ead:1", "250"), ("rsad:0", "40000")]

    def check(results, sim, question, platform):
        check_results(results, plan)

    return {"plan": plan, "check": check}


def scenario_vanish():
    plan = [("sad:0:100", "100"), PAST_THE_CACHE, ("ead:0", "12.35"), PAST_THE_CACHE, ("ead:1", "-777.77"),
            PAST_THE_CACHE, ("ead:2", "-777.77"), ("ea:2", "-7778")]

    def check(results, sim, question, platform):
        check_results(results, plan)

    return {"simulator": ["--mode", "vanish:1"], "plan": plan, "check": check}


def scenario_probe():
    # Two scales plugged in, and on Linux a third terminal that another
    # program holds; the user picks the scale on the last port listed.
    plan = [("ead:0", "-777.77"), ("sad:0:100", "100"), PAST_THE_CACHE, ("ead:0", "12.35"), PAST_THE_CACHE,
            ("stdeadstr:1", '"250"')]

    def check(results, sim, question, platform):
        want = ("disponibles : |/dev/ttyUSB0|/dev/ttyACM3" if platform == "linux"
                else "disponibles : |Com3|Com7")
        expect(question == want, "the question read %r, expected %r" % (question, want))
        check_results(results, plan)
        expect("".join(c for _, c in sim.commands()) == "AB", "the chosen scale was not the one read")

    def check_others(others):
        for other in others:
            expect(other.commands() == [], "a scale that was not chosen received commands")

    return {"simulator": ["--mass", "A=12.35", "--mass", "B=250.00"],
            "ports": [("/dev/ttyACM3", "COM7"), ("/dev/ttyUSB0", "COM3")],
            "other_simulator": ["--mass", "A=99.99", "--mass", "B=99.99"],
            "held_ports": ["/dev/ttyUSB1"],
            # Windows port names are not case-sensitive; the name is used as typed.
            "answer": {"linux": "/dev/ttyACM3", "windows": "com7"},
            "plan": plan, "check": check, "check_others": check_others}


def scenario_banner():
    # A board that greets at start-up: the greeting waits on the line and
    # belongs to no reading (it used to make the first one 711212.35 g).
    plan = [("sad:0:100", "100"), AWAIT, PAST_THE_CACHE, ("ead:0", "12.35"), PAST_THE_CACHE, ("ead:1", "250")]

    def check(results, sim, question, platform):
        check_results(results, plan)

    return {"plan": plan, "actions": [lambda sim: sim.control("send HX711 v2 ok\\r\\n")], "check": check}


def scenario_late():
    # A board that answers 900 ms after each letter, past the wait and the
    # 500 ms the library gives the first byte: no reading, each time, and
    # never the previous channel's mass arriving late.
    plan = [("sad:0:300", "300")]
    for channel in (0, 1, 2, 0):
        plan += [PAST_THE_CACHE, ("ead:%d" % channel, "-777.77")]

    def check(results, sim, question, platform):
        check_results(results, plan)
        expect(len(sim.commands()) == 4, "four exchanges expected, got %r" % sim.commands())

    return {"simulator": ["--mode", "late:900"], "plan": plan, "check": check}


def scenario_replug():
    # The cable pulled after one reading, then plugged in again: the library
    # opens the typed port again by itself, without a reload.
    plan = [("sad:0:100", "100"), PAST_THE_CACHE, ("ead:0", "12.35"), PAST_THE_CACHE, ("ead:1", "-777.77"), AWAIT,
            PAST_THE_CACHE, ("ead:2", "3.25"), ("ea:2", "33")]

    def plug_in_again(sim):
        sim.plug_in_again(["--mass", "C=3.25"])

    def check(results, sim, question, platform):
        check_results(results, plan)

    return {"simulator": ["--mode", "vanish:1"], "plan": plan, "actions": [plug_in_again],
            "check": check}


# Boards on a real line: (what the board does, its mode, its pace, the wait,
# the channel read, the reading). The simulated scale writes at 9600 baud, or
# in a USB adapter's bursts.
REAL_LINE_CASES = [
    ("a good board", "normal", "line", 300, 0, "12.35"),
    ("a reply still coming when the wait ends", "late:295", "line", 300, 1, "250"),
    ("a wait shorter than the reply", "normal", "line", 5, 2, "0.5"),
    ("a board 600 ms late, within the grace", "late:600", "line", 300, 0, "12.35"),
    ("a USB adapter's bursts", "normal", "burst", 300, 1, "250"),
    ("bursts still coming when the wait ends", "late:290", "burst", 300, 2, "0.5"),
    ("every channel in one reply", "all-channels", "line", 300, 0, "-777.77"),
    ("every channel in one reply", "all-channels", "line", 300, 1, "-777.77"),
    ("two numbers in one reply", "two-numbers", "line", 300, 2, "-777.77"),
    ("readings streamed unasked", "stream", "line", 300, 0, "-777.77"),
    ("readings streamed unasked", "stream", "line", 300, 1, "-777.77"),
    ("readings streamed unasked", "stream", "line", 100, 2, "-777.77"),
    ("digits without end at 9600 baud", "endless", "line", 300, 1, "-777.77"),
    ("another channel's line: its label", "other-channel", "line", 300, 0, "-777.77"),
    ("another channel's line: its label", "other-channel", "burst", 300, 2, "-777.77"),
    ("noise around the number", "noise", "line", 300, 1, "250"),
    ("the decimal point's high bit flipped", "noise-in-number", "line", 300, 0, "-777.77"),
    ("a placeholder without a digit", "no-digit", "line", 300, 1, "-777.77"),
    ("a good board again", "normal", "line", 300, 2, "0.5"),
]


def scenario_real_line():
    plan = []
    actions = []
    for meaning, mode, pace, wait, channel, reading in REAL_LINE_CASES:
        plan += [("sad:0:%d" % wait, str(wait)), AWAIT, PAST_THE_CACHE, ("ead:%d" % channel, reading)]
        actions.append(lambda sim, mode=mode, pace=pace: (sim.control("pace " + pace), sim.control("mode " + mode)))

    def check(results, sim, question, platform):
        got = [value for step, value, _, _ in results if step.startswith("ead:")]
        for (meaning, _, _, _, channel, reading), value in zip(REAL_LINE_CASES, got):
            expect(value == reading, "%s (channel %d): %s, expected %s" % (meaning, channel, value, reading))
        check_results(results, plan)
        letters = "".join(c for _, c in sim.commands())
        want = "".join("ABC"[case[4]] for case in REAL_LINE_CASES)
        expect(letters == want, "the scale heard %r, expected %r: one command per case" % (letters, want))

    return {"simulator": ["--mass", "A=12.35", "--mass", "B=250.00", "--mass", "C=0.50"],
            "plan": plan, "actions": actions, "check": check}


def scenario_timer_host():
    # A data-acquisition host's timer: every second it reads channels 0, 1
    # and 2 back to back. Each channel is refreshed in turn, by its own
    # exchange: the scale hears A, B, C, A, B, C...
    ticks = 14
    plan = [("ead:0", "-777.77")]
    for tick in range(1, ticks + 1):
        plan += [("until:%d" % (tick * 1000), "slept"), ("ead:0", None), ("ead:1", None), ("ead:2", None)]
    masses = {"ead:0": "12.35", "ead:1": "250", "ead:2": "0.5"}

    def check(results, sim, question, platform):
        check_results(results, plan)
        letters = "".join(c for _, c in sim.commands())
        expect(len(letters) >= 6, "only %d exchanges in %d ticks: %r" % (len(letters), ticks, letters))
        expect(letters == ("ABC" * ticks)[:len(letters)], "the scale heard %r, not each channel in turn" % letters)
        expect(spacing_ok(sim.commands()), "two exchanges less than a second apart")
        seen = {}
        for step, value, _, _ in results:
            if step in masses:
                expect(value in ("-777.77", masses[step]), "%s gave %s" % (step, value))
                if value == masses[step]:
                    seen[step] = seen.get(step, 0) + 1
        expect(sorted(seen) == sorted(masses), "channels never refreshed: %r" % sorted(set(masses) - set(seen)))

    return {"simulator": ["--mass", "A=12.35", "--mass", "B=250.00", "--mass", "C=0.50"],
            "plan": plan, "check": check}


def scenario_question_calls():
    # A host's window procedure calls the library while the Windows port
    # question is open: the wait it sets is the one used once the load ends,
    # and its reading answers at once, without asking the scale.
    during = ["sad:0:100", "ead:0", "rsad:0"]
    plan = [("rsad:0", "100"), AWAIT, PAST_THE_CACHE, ("ead:0", "12.35"), ("ea:0", "124")]

    def no_traffic_yet(sim):
        expect(sim.commands() == [], "the scale was asked during the question or the first second")

    def check(results, sim, question, platform):
        got = scenario["during_results"]
        expect(got == ["sad:0:100 = 100", "ead:0 = -777.77", "rsad:0 = 100"],
               "calls during the question gave %r" % got)
        check_results(results, plan)
        expect(len(sim.commands()) == 1, "one exchange expected, got %r" % sim.commands())
        # command_sent: the channel, the wait.
        waits = of_kind(scenario["journal_lines"], "command_sent")
        expect(len(waits) == 1 and waits[0][:2] == ("0", "100"),
               "the exchange did not use the wait set during the question: %r" % waits)

    scenario = {"during_question": during, "journal": True, "plan": plan, "actions": [no_traffic_yet],
                "check": check}
    return scenario


# "A:12", a pause, then ".35 g" CR LF, the pause straddling the end of the
# 300 ms wait: (pause, pace, when the reply starts). The line's silence may
# or may not cover the pause (40 ms, counted from when the library looks):
# either the whole reply (12.35) or, from a board that ends its replies with
# a line end, none (-777.77), never 12.
PAUSE_CASES = [(pause, pace, start) for pace, start in (("line", 291), ("burst", 280)) for pause in (30, 45, 60)]


def scenario_pauses():
    plan = [("sad:0:300", "300"), PAST_THE_CACHE, ("ead:0", "12.35")]
    actions = []
    for pause, pace, start in PAUSE_CASES:
        plan += [AWAIT, PAST_THE_CACHE, ("ead:0", None)]
        actions.append(lambda sim, pause=pause, pace=pace, start=start: (
            sim.control("pace " + pace), sim.control("mode pause:%d:4:%d" % (start, pause))))
    plan += [AWAIT, PAST_THE_CACHE, ("ead:0", "12.35")]
    actions.append(lambda sim: (sim.control("mode normal"), sim.control("pace line")))

    def check(results, sim, question, platform):
        check_results(results, plan)
        got = [value for step, value, _, _ in results if step == "ead:0"][1:-1]
        cuts = [reply for reply, _ in of_kind(scenario["journal_lines"], "interrupted_reply_reading")
                if reply == "A:12"]
        for (pause, pace, _), value in zip(PAUSE_CASES, got):
            expect(value in ("12.35", "-777.77"), "a %d ms pause (%s): read %s" % (pause, pace, value))
        expect(len(cuts) == got.count("-777.77"), "each cut reply told: %r" % cuts)
        expect(len(sim.commands()) == len(PAUSE_CASES) + 2, "one command per case: %r" % sim.commands())
        print("  readings with the pauses %r: %r" % (PAUSE_CASES, got))

    scenario = {"plan": plan, "actions": actions, "journal": True, "check": check}
    return scenario


def scenario_no_line_ends():
    # A board that never sends a line end: each reply ends with the
    # silence, and is read whole.
    plan = [("sad:0:100", "100")]
    for channel in (0, 0, 0):
        plan += [PAST_THE_CACHE, ("ead:%d" % channel, "12.35")]

    def check(results, sim, question, platform):
        check_results(results, plan)
        expect(len(sim.commands()) == 3, "three exchanges expected, got %r" % sim.commands())

    return {"simulator": ["--reply", "A=A:12.35 g"], "plan": plan, "check": check}


def scenario_labels():
    # A board answering 1.85 s or 2 s after the letter: its line reaches the
    # library during the exchange of the other channel a host reads. With a
    # 100 ms wait that exchange starts 1.6 s after the first letter, 250 and
    # 400 ms before the late line, which comes within its wait and grace. Then a board printing every channel's line
    # in turn, unasked, each whole every 400 ms. No channel ever reads
    # another's mass.
    plan = [("sad:0:100", "100")]
    actions = []
    for late in (1850, 2000):
        plan += [AWAIT, ("sleep:2500", "slept"), ("ead:0", "-777.77"), ("repeat:1400:ead:1", None),
                 ("repeat:1400:ead:0", None)]
        actions.append(lambda sim, late=late: sim.control("mode late:%d" % late))
    plan += [AWAIT, ("sad:0:300", "300")]
    actions.append(lambda sim: (sim.control("pace flood"), sim.control("mode stream-channels:400")))
    for channel in (0, 1, 0, 1, 0, 1):
        plan += [PAST_THE_CACHE, ("ead:%d" % channel, None)]

    def check(results, sim, question, platform):
        check_results(results, plan)
        masses = {"ead:0": "12.35", "ead:1": "250"}
        for step, value, _, _ in results:
            if step.startswith("repeat:"):
                seen = value.split(", values ")[1].split("|")
                expect(seen == ["-777.77"], "%s read %r: a late line taken for another channel's" % (step, seen))
            elif step in masses:
                expect(value in ("-777.77", masses[step]), "%s read %s" % (step, value))
        # other_channel_reading: the reply, the channel it names, the channel asked.
        told = of_kind(scenario["journal_lines"], "other_channel_reading")
        for reply, answering, asked in (("A:12.35 g", 0, 1), ("B:250.00 g", 1, 0)):
            want = (reply + "\\r\\n", str(answering), str(asked))
            expect(told.count(want) >= 2, "no late line told as %r: %r" % (want, told))
        letters = "".join(c for _, c in sim.commands())
        expect(letters.startswith("ABAABA"), "the scale heard %r" % letters)

    scenario = {"plan": plan, "actions": actions, "journal": True, "check": check}
    return scenario


def scenario_streams():
    # A board printing every channel's line unasked, at the line's pace or in
    # a USB adapter's bursts, back to back or a line every 400 ms, read with
    # waits of 0 and 300 ms. The rest of a line on its way when a command
    # goes out ("50.00 g" of "B:250.00 g") is never taken for a mass.
    cases = [("line", "stream-channels", 0), ("line", "stream-channels", 300), ("line", "stream-channels:400", 0),
             ("burst", "stream-channels:400", 0)]
    plan = []
    actions = []
    for pace, mode, wait in cases:
        plan += [("sad:0:%d" % wait, str(wait)), AWAIT, ("repeat:3000:ead:0", None), ("repeat:3000:ead:1", None)]
        actions.append(lambda sim, pace=pace, mode=mode: (sim.control("pace " + pace), sim.control("mode " + mode)))

    def check(results, sim, question, platform):
        check_results(results, plan)
        masses = {"ead:0": "12.35", "ead:1": "250"}
        for step, value, _, _ in results:
            if step.startswith("repeat:"):
                asked = step.split(":", 2)[2]
                seen = set(value.split(", values ")[1].split("|"))
                expect(seen <= {"-777.77", masses[asked]}, "%s read %r: another line taken for a mass" % (step, seen))
        letters = "".join(c for _, c in sim.commands())
        expect(len(letters) >= 2 * len(cases), "the scale heard only %r" % letters)
        on_its_way = of_kind(scenario["journal_lines"], "line_on_its_way_reading")
        expect(on_its_way, "no exchange met a line on its way: the case was not played")

    scenario = {"simulator": ["--mass", "A=12.35", "--mass", "B=250.00", "--mass", "C=0.50"], "plan": plan,
                "actions": actions, "journal": True, "check": check}
    return scenario


SCENARIOS = {
    "pauses": scenario_pauses,
    "no_line_ends": scenario_no_line_ends,
    "labels": scenario_labels,
    "streams": scenario_streams,
    "real_line": scenario_real_line,
    "timer_host": scenario_timer_host,
    "question_calls": scenario_question_calls,
    "banner": scenario_banner,
    "late": scenario_late,
    "replug": scenario_replug,
    "probe": scenario_probe,
    "masses": scenario_masses,
    "replies": scenario_replies,
    "rate": scenario_rate,
    "late_tail": scenario_late_tail,
    "wrong_port": lambda: scenario_absent("/dev/ttyUSB9", "COM9"),
    "cancel": lambda: scenario_absent("<cancel>", "<cancel>"),
    "silent": scenario_silent,
    "endless": scenario_endless,
    "negative_wait": scenario_negative_wait,
    "vanish": scenario_vanish,
}


def main():
    if len(sys.argv) != 7 or sys.argv[1] not in ("linux", "windows") or sys.argv[6] not in SCENARIOS:
        print("usage: e2e.py linux|windows HOST LIBRARY SIMULATOR JOURNAL_LINES %s" % "|".join(SCENARIOS),
              file=sys.stderr)
        return 2
    platform, host, library, simulator, journal_lines, name = sys.argv[1:]
    global LINES
    LINES = JournalLines(journal_lines)
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(Failure("scenario took too long")))
    signal.alarm(DEADLINE_S + 60)
    scenario = SCENARIOS[name]()
    try:
        results, question, sims = run(platform, host, library, simulator, scenario)
        scenario["check"](results, sims[0], question, platform)
        if "check_others" in scenario:
            scenario["check_others"](sims[1:])
    except (Failure, ScaleError) as failure:
        print("FAIL %s: %s" % (name, failure))
        return 1
    print("PASS %s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
