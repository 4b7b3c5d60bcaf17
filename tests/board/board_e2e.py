#!/usr/bin/env python3
"""The scale's board program, end to end: the real program runs on the
simulated board; the teacher tares and calibrates it at the serial monitor;
then a host loads the built library, the port question is answered as a user
would, and the masses come back through the exports.

  board_e2e.py linux   HOST LIBRARY SIMULATOR FIRMWARE SCENARIO
  board_e2e.py windows HOST.exe LIBRARY.dll SIMULATOR FIRMWARE SCENARIO

Linux: runs inside tests/support/hermetic.sh; the board's terminal is linked
at /dev/ttyUSB0; the host runs on a pseudo-terminal that is its controlling
terminal, where the library asks its question and this driver types the
answer. Windows: runs inside tests/support/with_xvfb.sh; the host, under Wine
(tests/support/wine_run.sh), answers the dialog from a thread of its own
with COM5, mapped to the board's terminal.

Every wait is on a condition with a deadline. The library's wait for the
reply is set to 1000 ms: the board answers within about 12 ms of simulated
time, which leaves room for a simulation slowed down by a loaded machine.
"""
import os
import re
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
SUPPORT = os.path.join(ROOT, "tests", "support")
sys.path.insert(0, os.path.join(ROOT, "tools", "board_simulator"))
from simulated_board import BoardError, SimulatedBoard, wait_until_zeroed  # noqa: E402
sys.path.insert(0, SUPPORT)
from pty_host import PAST_THE_CACHE, HostTimeout, PipedHost, PtyHost  # noqa: E402

DEADLINE_S = 240
# The library opens the board's port twice at load (the probe, then the
# working link): the board restarts each time.
OPENS_AT_LOAD = 2
LINUX_PORT = "/dev/ttyUSB0"
WINDOWS_PORT = "COM5"
WAIT_MS = 1000
ERROR_READING = -777.77
# The board sends two decimals: a reading is right within a hundredth, plus
# the gram fraction of one converter count, plus any noise.
REPLY_RESOLUTION = 0.01


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Scenario:
    """platform: "linux" (the board linked at /dev/ttyUSB0), "windows" (COM5),
    or None for the serial monitor alone (no host, no link)."""

    def __init__(self, platform, simulator, firmware, host=None, library=None):
        self.platform = platform
        self.host = host
        self.library = library
        self.simulator = simulator
        self.firmware = firmware
        self.work = tempfile.mkdtemp(prefix="vardelo-board-e2e-")
        self.boards = []

    # ---- the board --------------------------------------------------------

    def start_board(self, args=(), eeprom=None):
        """A board that restarts whenever its port opens, as an Uno does."""
        board = SimulatedBoard(self.simulator, self.firmware, args,
                               log_dir=os.path.join(self.work, "board%d" % len(self.boards)),
                               link=LINUX_PORT if self.platform == "linux" else None, eeprom=eeprom,
                               restart_on_open=True)
        self.boards.append(board)
        return board

    def stop_board(self, board):
        status = board.stop()
        expect(status == 0, "the simulator ended with status %s" % status)

    def monitor(self, board, zeroed=(0, 1, 2)):
        """The serial monitor, as the teacher opens it before the acquisition
        software: the board restarts, and takes its zero on these channels."""
        return board.open_monitor(zeroed)

    # ---- the host -----------------------------------------------------------

    def host_session(self, board, steps, actions=()):
        """Runs the host with these steps; at each "await" step the next action
        runs. Returns {step: [values...]} and the question the library asked."""
        actions = list(actions)
        if self.platform == "linux":
            host = PtyHost([self.host, self.library] + steps, answer=LINUX_PORT)
        else:
            env = dict(os.environ, VARDELO_WINE_COM="%s=%s" % (WINDOWS_PORT, board.pty))
            host = PipedHost([os.path.join(SUPPORT, "wine_run.sh"), self.host, self.library,
                              "--answer", WINDOWS_PORT] + steps, env=env)
        results = {}
        question = None
        deadline = time.monotonic() + DEADLINE_S
        while True:
            try:
                raw = host.read_line(deadline)
            except HostTimeout as timeout:
                raise Failure(str(timeout))
            if raw is None:
                break
            line = raw.decode("latin-1")
            print("  host: " + line)
            m = re.match(r"^(\S+) = (.*) @\d+ \+\d+$", line)
            if line.startswith("question = "):
                question = line[len("question = "):].strip('"')
            elif line.startswith("disponibles : "):
                question = line
            elif line == "await":
                actions.pop(0)()
                host.write("go\n")
            elif m:
                results.setdefault(m.group(1), []).append(m.group(2))
        status = host.wait()
        expect(status == 0, "the host ended with status %d" % status)
        expect(not actions, "the host ended before every action ran")
        want = "disponibles : |" + (LINUX_PORT if self.platform == "linux" else "Com5")
        expect(question == want, "the port question read %r, expected %r" % (question, want))
        return results

    def finish(self):
        for board in self.boards:
            board.stop()
            faults = board.protocol_faults()
            expect(not faults, "the board broke the converter's protocol: %r" % faults[:5])
            unasked = board.unasked_lines()
            expect(not unasked, "the board sent lines it was not asked for: %r" % unasked[:5])

    def dump(self):
        for i, board in enumerate(self.boards):
            for line in board.lines()[-60:]:
                print("  board %d: %s" % (i, line))


def ready_after_host_load(board, resets_before, zeroed):
    """Waits until the board, restarted by the library's opens at load, has
    its zero on the channels given: what the teacher waits for before
    putting the loads on."""
    board.wait_started(resets_before + OPENS_AT_LOAD)
    wait_until_zeroed(board, zeroed)
    expect(len(board.resets()) == resets_before + OPENS_AT_LOAD, "more opens than the library's two: %r" %
           board.resets())


def expect_asked(board, letters, after_us):
    """The readings came from exchanges with the board: each letter reached
    its serial input after the host started."""
    board.refresh()
    for letter in letters:
        wanted = 'rx 0x%02X "%s"' % (ord(letter), letter)
        expect(any(us > after_us and text == wanted for us, text in board.events),
               "the board never received %s from the host" % letter)


def reading(results, step, index=0):
    values = results.get(step, [])
    expect(len(values) > index, "no result for %s (#%d): %r" % (step, index, results))
    return float(values[index].strip('"'))


def expect_mass(results, step, grams, tolerance, index=0):
    value = reading(results, step, index)
    expect(abs(value - grams) <= tolerance, "%s gave %s, expected %s within %s" % (step, value, grams, tolerance))


def within_resolution(counts_per_gram, noise_counts=0):
    # Zero and reading each averaged over conversions off by up to the noise.
    return REPLY_RESOLUTION + (1 + 2 * noise_counts) / counts_per_gram


def calibrate(board, monitor, channel, grams):
    """The teacher's calibration: the known mass on the scale, then the command."""
    board.set_load(channel, grams)
    reply = monitor.ask("etalonne %d %s" % (channel, grams), 2)[1]
    expect("étalonnage fait avec %s g" % grams in reply, "calibration of channel %d: %r" % (channel, reply))
    return reply


# ---- scenarios ----------------------------------------------------------

CELL = 437.5  # counts per gram of the simulated cells, far from the default factor


def scenario_masses(s):
    """Three channels calibrated at the serial monitor, read through the
    library; a load changed while the host runs shows on a later reading."""
    board = s.start_board(["--counts-per-gram", str(CELL)])
    wait_until_zeroed(board, [0, 1, 2])
    monitor = s.monitor(board)
    for channel, known in ((0, 500), (1, 200), (2, 100)):
        reply = calibrate(board, monitor, channel, known)
        expect(reply.endswith(": 437.50 points par gramme"), "factor of channel %d: %r" % (channel, reply))
        board.set_load(channel, 0)  # the known mass taken off
    monitor.close()

    def loads_on():
        # Put on once the host has started: the board took its zero empty.
        ready_after_host_load(board, resets, [0, 1, 2])
        for channel, grams in ((0, 12.35), (1, 250), (2, 0.5)):
            board.set_load(channel, grams)

    resets = len(board.resets())
    steps = ["ead:0", "sad:0:%d" % WAIT_MS, "await", PAST_THE_CACHE, "ead:0", PAST_THE_CACHE, "stdeadstr:1",
             PAST_THE_CACHE, "cead:2", PAST_THE_CACHE, "ea:0", "await", PAST_THE_CACHE, "ead:1"]
    results = s.host_session(board, steps, [loads_on, lambda: board.set_load(1, 123.45)])
    tolerance = within_resolution(CELL)
    expect(reading(results, "ead:0") == ERROR_READING, "the first second after load: no mass measured yet")
    expect_mass(results, "ead:0", 12.35, tolerance, index=1)
    expect_mass(results, "stdeadstr:1", 250, tolerance)
    expect_mass(results, "cead:2", 0.5, tolerance)
    expect(results["ea:0"] == ["124"], "ea:0 gave %r, expected 124 dg" % results["ea:0"])
    expect_mass(results, "ead:1", 123.45, tolerance)


def scenario_tare(s):
    """The guide's tare, then the acquisition software: a beaker tared at the
    serial monitor, water poured in, the monitor closed and the host
    started. Each opening of the port restarts the board; the tare stays in
    force and the water reads (it read 0 g when each restart took a new
    zero). The converters are noisy here."""
    noise = 40
    board = s.start_board(["--noise", str(noise)])
    wait_until_zeroed(board, [0, 1, 2])
    monitor = s.monitor(board)
    board.set_load(1, 75)
    reply = monitor.ask("tare 1", 2)[1]
    expect(reply.startswith("voie 1 (contacts 2-3) : tare faite"), "tare: %r" % reply)
    board.set_load(1, 95)  # 20 g poured in
    monitor.close()

    started = board.now_us()
    resets = len(board.resets())
    steps = ["sad:0:%d" % WAIT_MS, "await", PAST_THE_CACHE, "ead:1", PAST_THE_CACHE, "ea:1", PAST_THE_CACHE, "ead:0"]
    results = s.host_session(board, steps, [lambda: ready_after_host_load(board, resets, [0, 1, 2])])
    tolerance = within_resolution(1992, noise)
    expect_mass(results, "ead:1", 20, tolerance)
    expect(results["ea:1"][0] in ("199", "200", "201"), "ea:1 gave %r, expected 200 dg" % results["ea:1"])
    expect_mass(results, "ead:0", 0, tolerance)
    expect_asked(board, "AB", started)


def scenario_calibration(s):
    """A calibration at the serial monitor, 200 g left on, then the host:
    restarted by its opens, the board reads the 200 g with its factor. After
    a power cut (a new simulator on the same EEPROM) the calibration is
    still there."""
    eeprom = os.path.join(s.work, "eeprom.bin")
    board = s.start_board(["--counts-per-gram", str(CELL)], eeprom=eeprom)
    wait_until_zeroed(board, [0])
    monitor = s.monitor(board)
    calibrate(board, monitor, 0, 500)
    board.set_load(0, 200)
    monitor.close()
    started = board.now_us()
    resets = len(board.resets())
    results = s.host_session(board, ["sad:0:%d" % WAIT_MS, "await", PAST_THE_CACHE, "ead:0"],
                             [lambda: ready_after_host_load(board, resets, [0])])
    expect_mass(results, "ead:0", 200, within_resolution(CELL))
    expect_asked(board, "A", started)
    s.stop_board(board)

    board = s.start_board(["--counts-per-gram", str(CELL)], eeprom=eeprom)
    wait_until_zeroed(board, [0])

    def load_on():
        ready_after_host_load(board, 0, [0])
        board.set_load(0, 200)
    results = s.host_session(board, ["sad:0:%d" % WAIT_MS, "await", PAST_THE_CACHE, "ead:0"], [load_on])
    expect_mass(results, "ead:0", 200, within_resolution(CELL))


def scenario_zero_fixe(s):
    """zero fixe keeps the last tare's zero through a power cut: tare on an
    empty pan, an 80 g beaker put on, the monitor reopened, zero fixe typed;
    the beaker and 25 g on, the power cut and back, then the host reads
    105 g (it read 25 g when zero fixe kept the zero of the last start)."""
    board = s.start_board(["--absent", "2"])
    monitor = s.monitor(board, [0, 1])
    expect(monitor.ask("tare 0", 2)[1].startswith("voie 0 (contacts 0-1) : tare faite"), "tare on an empty pan")
    board.set_load(0, 80)
    monitor.close()
    monitor = s.monitor(board, [0, 1])
    expect(monitor.ask("zero fixe", 2)[0].endswith("(zero fixe)"), "zero fixe")
    monitor.close()
    board.set_load(0, 105)
    on = board.power_cycle([0, 1])
    resets = len(board.resets())
    results = s.host_session(board, ["sad:0:%d" % WAIT_MS, "await", PAST_THE_CACHE, "ead:0", PAST_THE_CACHE, "ead:1"],
                             [lambda: ready_after_host_load(board, resets, [0, 1])])
    expect_mass(results, "ead:0", 105, within_resolution(1992))
    expect_mass(results, "ead:1", 0, within_resolution(1992))
    expect_asked(board, "AB", on)


def scenario_late_module(s):
    """zero fixe saved while channel 2 had no module; the module plugged in
    while the board is off: at the power-on it takes its zero from its first
    conversions and reads 0 g empty, never its raw offset (155 g here), then
    the load put on."""
    board = s.start_board(["--absent", "2"])
    monitor = s.monitor(board, [0, 1])
    board.wait_simulated(board.program_start_us() + 1100000)  # channel 2 absent
    expect(monitor.ask("tare", 4)[0] == "voie 2 (contacts 4-5) : pas de module, tare impossible", "tare")
    expect(monitor.ask("zero fixe")[0].endswith("(zero fixe)"), "zero fixe")
    monitor.close()
    board.control("power off")
    board.control("present 2")
    board.control("power on")
    wait_until_zeroed(board, [0, 1, 2])
    started = board.now_us()
    resets = len(board.resets())
    steps = ["sad:0:%d" % WAIT_MS, "await", PAST_THE_CACHE, "ead:2", "await", PAST_THE_CACHE, "ead:2"]
    results = s.host_session(board, steps, [lambda: ready_after_host_load(board, resets, [0, 1, 2]),
                                            lambda: board.set_load(2, 20)])
    expect_mass(results, "ead:2", 0, within_resolution(1992))
    expect_mass(results, "ead:2", 20, within_resolution(1992), index=1)
    expect_asked(board, "C", started)


def scenario_power_on_loads(s):
    """The scale plugged in with empty plates, 100 g, 250 g and 50 g put on,
    then the host started: its opens restart the board, which keeps the
    zero of its power-on; the three masses read (they read 0 g when each
    restart took a new zero)."""
    board = s.start_board()
    wait_until_zeroed(board, [0, 1, 2])
    loads = (100, 250, 50)
    for channel, grams in enumerate(loads):
        board.set_load(channel, grams)
    started = board.now_us()
    resets = len(board.resets())
    steps = ["sad:0:%d" % WAIT_MS, "await"]
    for step in ("ead:0", "ead:1", "ead:2"):
        steps += [PAST_THE_CACHE, step]
    results = s.host_session(board, steps, [lambda: ready_after_host_load(board, resets, [0, 1, 2])])
    for channel, grams in enumerate(loads):
        expect_mass(results, "ead:%d" % channel, grams, within_resolution(1992))
    expect_asked(board, "ABC", started)


def scenario_startup(s):
    """What a teacher sees in the first seconds after the host starts: the
    library's opens at load restart the board, which answers as early as it
    can. With the zero kept (zero fixe) and the loads already on, at most
    the first reading of each channel is marked (-777.77), never a wrong
    one."""
    eeprom = os.path.join(s.work, "eeprom.bin")
    board = s.start_board(["--counts-per-gram", str(CELL)], eeprom=eeprom)
    monitor = s.monitor(board)
    for channel in range(3):
        calibrate(board, monitor, channel, 200)
        board.set_load(channel, 0)
    expect(monitor.ask("tare", 4)[0] == "tare en cours, ne touchez pas à la balance...", "tare")
    expect(monitor.ask("zero fixe")[0].endswith("(zero fixe)"), "zero fixe")
    monitor.close()
    loads = (12.35, 250, 0.5)
    for channel, grams in enumerate(loads):
        board.set_load(channel, grams)
    rounds = 3
    steps = ["sad:0:%d" % WAIT_MS]
    for _ in range(rounds):
        for step in ("ead:0", "ead:1", "ead:2"):
            steps += [PAST_THE_CACHE, step]
    results = s.host_session(board, steps)
    tolerance = within_resolution(CELL)
    for channel, grams in enumerate(loads):
        values = [float(v.strip('"')) for v in results.get("ead:%d" % channel, [])]
        expect(len(values) == rounds, "channel %d: %r" % (channel, values))
        marked = [i for i, v in enumerate(values) if v == ERROR_READING]
        wrong = [v for v in values if v != ERROR_READING and abs(v - grams) > tolerance]
        expect(marked in ([], [0]), "channel %d: readings marked other than the first: %r" % (channel, values))
        expect(not wrong, "channel %d: wrong readings %r (expected %s)" % (channel, values, grams))
        print("  channel %d after the host's start: %r" % (channel, values))


def scenario_faults(s):
    """No module, a converter stuck at its limit, a module unplugged and
    plugged back while the host runs, then its data-out line shorted;
    refused calibrations change nothing."""
    board = s.start_board(["--absent", "1", "--stuck", "2=high"])
    wait_until_zeroed(board, [0])
    monitor = s.monitor(board, [0])
    board.wait_simulated(board.program_start_us() + 1100000)  # a module never heard from: absent after 1 s
    before = monitor.ask("reglages", 5)
    expect(monitor.ask("etalonne 1 500")[0] == "voie 1 (contacts 2-3) : pas de module, étalonnage impossible",
           "calibration of a channel without module")
    expect(monitor.ask("etalonne 2 500")[0] == "voie 2 (contacts 4-5) : mesure hors limites, étalonnage impossible",
           "calibration of a stuck converter")
    expect(monitor.ask("etalonne 0 0")[0].startswith("étalonnage refusé : la masse connue"),
           "calibration with a zero mass")
    expect(monitor.ask("reglages", 5) == before, "a refused calibration changed the settings")
    monitor.close()

    def load_on():
        ready_after_host_load(board, resets, [0])
        board.set_load(0, 10)

    def unplug():
        at = board.control("absent 0")
        board.wait_simulated(at + 600000)  # the board takes half a second without conversion as absence

    def plug_back():
        at = board.control("present 0")
        board.wait_reads(0, 3, at)

    def short_data_line():
        at = board.control("data-line-low 0")
        board.wait_for(lambda events: any(us > at and "ch0 clocked out with its data-out line low" in text
                                          for us, text in events), "a read of the shorted line")

    resets = len(board.resets())
    steps = ["sad:0:%d" % WAIT_MS, "await", PAST_THE_CACHE, "ead:0", PAST_THE_CACHE, "ead:1", PAST_THE_CACHE, "ea:2",
             "await", PAST_THE_CACHE, "ead:0", "await", PAST_THE_CACHE, "stdeadstr:0", "await", PAST_THE_CACHE, "ea:0"]
    results = s.host_session(board, steps, [load_on, unplug, plug_back, short_data_line])
    expect_mass(results, "ead:0", 10, within_resolution(1992))
    expect(reading(results, "ead:1") == ERROR_READING, "no module: %r" % results["ead:1"])
    expect(results["ea:2"] == ["-7778"], "a stuck converter: %r" % results["ea:2"])
    expect(reading(results, "ead:0", 1) == ERROR_READING, "an unplugged module: %r" % results["ead:0"])
    expect_mass(results, "stdeadstr:0", 10, within_resolution(1992))
    expect(results["ea:0"] == ["-7778"], "a data-out line stuck low: %r" % results["ea:0"])


SCENARIOS = {
    "masses": scenario_masses,
    "tare": scenario_tare,
    "calibration": scenario_calibration,
    "zero_fixe": scenario_zero_fixe,
    "late_module": scenario_late_module,
    "power_on_loads": scenario_power_on_loads,
    "startup": scenario_startup,
    "faults": scenario_faults,
}


def run_scenario(name, scenario, s):
    """Runs one scenario; its exit status."""
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(Failure("scenario took too long")))
    signal.alarm(DEADLINE_S * 2)
    try:
        scenario(s)
        s.finish()
    except (Failure, BoardError) as failure:
        s.dump()
        print("FAIL %s: %s" % (name, failure))
        return 1
    finally:
        for board in s.boards:
            board.stop()
        shutil.rmtree(s.work, ignore_errors=True)
    print("PASS %s" % name)
    return 0


def main():
    if len(sys.argv) != 7 or sys.argv[1] not in ("linux", "windows") or sys.argv[6] not in SCENARIOS:
        print("usage: board_e2e.py linux|windows HOST LIBRARY SIMULATOR FIRMWARE %s" % "|".join(SCENARIOS),
              file=sys.stderr)
        return 2
    platform, host, library, simulator, firmware, name = sys.argv[1:]
    return run_scenario(name, SCENARIOS[name], Scenario(platform, simulator, firmware, host, library))


if __name__ == "__main__":
    sys.exit(main())
