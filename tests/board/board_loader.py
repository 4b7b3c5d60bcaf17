#!/usr/bin/env python3
"""vardelo-host --charge-programme on the simulated board running the real
bootloaders at the top of its flash: a bare board becomes a scale with the
package alone. Each scenario starts blank chips (the bootloader only), loads
the board program with the tool, and checks what the board then does:
"A" answered with a mass at the serial monitor and through the library.
avrdude, the Arduino IDE's own loader, is the reference peer: the same
board loaded by it holds the same flash. The refusals: a damaged or too
large file, no bootloader, another chip, a page that reads back wrong, a
power cut halfway; after each failure on the board, a second load works.

  board_loader.py --platform linux|windows --tool TOOL --library LIB
                  --e2e-host HOST --simulator SIM --firmware-elf ELF
                  --firmware-hex HEX --optiboot HEX --old-nano HEX
                  --other-chip HEX SCENARIO

Linux: inside tests/support/hermetic.sh, the board linked at /dev/ttyUSB0.
Windows: the tool and the host under Wine (tests/support/wine_run.sh), the
board's terminal mapped as COM5, inside tests/support/with_xvfb.sh for the
library's port question. Every wait is on a condition with a deadline.
"""
import argparse
import fcntl
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import board_e2e as e2e  # noqa: E402
from board_e2e import Failure, expect  # noqa: E402
from simulated_board import SimulatedBoard, wait_until_zeroed  # noqa: E402
from pty_host import PAST_THE_CACHE  # noqa: E402

RUN_BOUND_S = 240
PAGES = 126  # balance_sen0160's 16 KB, as the build gives it today: checked from the file
FLASH_BYTES = 32768

# The exit statuses of --charge-programme (vardelo-host --help).
OK, NOT_THE_BOARD_PROGRAM, PORT_BUSY = 0, 7, 8
HEX_UNUSABLE, TOO_LARGE, NO_BOOTLOADER, WRONG_CHIP, READ_BACK_DIFFERS, LOAD_INTERRUPTED = 11, 12, 13, 14, 15, 16


def hex_image(path):
    """The flash image of an Intel HEX file, read independently of the tool:
    bytes from 0, 0xFF where the file gives none."""
    image = bytearray()
    base = 0
    with open(path) as file:
        for line in file:
            line = line.strip()
            if not line:
                continue
            record = bytes.fromhex(line[1:])
            kind, address, data = record[3], record[1] << 8 | record[2], record[4:-1]
            if kind == 0:
                start = base + address
                if len(image) < start + len(data):
                    image.extend(b"\xff" * (start + len(data) - len(image)))
                image[start:start + len(data)] = data
            elif kind == 2:
                base = (data[0] << 8 | data[1]) << 4
            elif kind == 4:
                base = (data[0] << 8 | data[1]) << 16
    return bytes(image)


def write_hex(path, image):
    with open(path, "w") as file:
        for at in range(0, len(image), 16):
            chunk = image[at:at + 16]
            record = bytes([len(chunk), at >> 8 & 0xFF, at & 0xFF, 0]) + chunk
            file.write(":%s%02X\n" % (record.hex().upper(), -sum(record) & 0xFF))
        file.write(":00000001FF\n")


class LoaderScenario(e2e.Scenario):
    def __init__(self, args):
        super().__init__(args.platform, args.simulator, args.firmware_elf, args.e2e_host, args.library)
        self.args = args
        self.windows = args.platform == "windows"
        self.port = e2e.WINDOWS_PORT if self.windows else e2e.LINUX_PORT
        self.program = hex_image(args.firmware_hex)
        self.pages = (len(self.program) + 127) // 128

    def blank_board(self, bootloader, args=(), name=None):
        """A blank chip holding only the bootloader, restarting at each
        opening of its port; its flash written to a file when it stops."""
        index = len(self.boards)
        dump = os.path.join(self.work, "flash%d.bin" % index)
        board = SimulatedBoard(self.simulator, None, ["--bootloader", bootloader, "--flash-dump", dump] + list(args),
                               log_dir=os.path.join(self.work, "board%d" % index),
                               link=None if self.windows else e2e.LINUX_PORT, restart_on_open=True)
        board.flash_dump = dump
        self.boards.append(board)
        return board

    def tool_file(self, path):
        """A path as the tool's platform writes it (Wine maps / on drive Z:)."""
        return "Z:" + path.replace("/", "\\") if self.windows else path

    def run_tool(self, board, tool_args):
        """The tool's status, stdout and stderr, as a teacher sees them."""
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        command = [self.args.tool] + tool_args
        if self.windows:
            env["VARDELO_WINE_COM"] = "%s=%s" % (e2e.WINDOWS_PORT, board.pty)
            command = [os.path.join(e2e.SUPPORT, "wine_run.sh")] + command
        completed = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                   start_new_session=True, timeout=RUN_BOUND_S)
        encoding = "cp1252" if self.windows else "utf-8"
        out = completed.stdout.decode(encoding).replace("\r\n", "\n")
        err = completed.stderr.decode(encoding).replace("\r\n", "\n")
        print("  tool %s: status %d\n%s%s" % (" ".join(tool_args), completed.returncode, out, err))
        return completed.returncode, out, err

    def load(self, board, hex_path=None, expected=OK):
        status, out, err = self.run_tool(board, ["--port", self.port, "--charge-programme",
                                                 self.tool_file(hex_path or self.args.firmware_hex)])
        expect(status == expected, "the tool ended with status %d, expected %d: %r" % (status, expected, err))
        return out, err

    def finish(self):
        """The board program's conduct, from its start after the load: before
        it a blank chip runs wild (its stack down through the I/O registers
        toggles the modules' pins), which is no program's doing."""
        for board in self.boards:
            board.stop()
            loaded = program_start_after_load(board)
            faults = [event for event in board.protocol_faults() if event[0] >= loaded]
            expect(not faults, "the board program broke the converter's protocol: %r" % faults[:5])
            unasked = [event for event in board.unasked_lines() if event[0] >= loaded]
            expect(not unasked, "the board program sent lines it was not asked for: %r" % unasked[:5])

    def flash(self, board):
        expect(board.stop() == 0, "the board simulator's exit status")
        with open(board.flash_dump, "rb") as file:
            return file.read()


def expect_program_in(s, flash):
    expect(len(flash) == FLASH_BYTES, "a flash of %d bytes" % len(flash))
    end = s.pages * 128
    expect(flash[:len(s.program)] == s.program, "the flash holds the program")
    expect(flash[len(s.program):end] == b"\xff" * (end - len(s.program)), "its last page filled with erased bytes")


def expect_loaded_lines(s, out, board_name, reopened=False):
    lines = out.splitlines()
    expect(len(lines) >= 6, "the load's lines: %r" % lines)
    expect(lines[0] == "programme : « %s » (%d octets, %d pages)" % (s.tool_file(s.args.firmware_hex), len(s.program),
                                                                     s.pages),
           "the program and its size first: %r" % lines[0])
    expect(lines[1] == "« %s » ouvert à 115200 bauds : la carte redémarre dans son chargeur de démarrage..." % s.port,
           "the port opened at the Uno's speed first: %r" % lines[1])
    rest = lines[2:]
    if reopened:
        expect(rest[0] == "pas de réponse ; « %s » rouvert à 57600 bauds (Nano, ancien chargeur) : la carte "
               "redémarre..." % s.port, "then at the old Nano bootloader's speed: %r" % rest[0])
        rest = rest[1:]
    expect(rest == ["chargeur trouvé : %s, microcontrôleur ATmega328P" % board_name,
                    "écriture et relecture : 10 % 20 % 30 % 40 % 50 % 60 % 70 % 80 % 90 % 100 %",
                    "programme écrit et relu : la carte le démarre...",
                    "carte : balance_sen0160 version 2.1"], "the load's words: %r" % rest)


def expect_every_page_written_once(s, board):
    writes = board.page_writes()
    expect(writes == [page * 128 for page in range(s.pages)], "each page written once, in order: %r" % writes[:5])


def program_start_after_load(board):
    """When the bootloader started the program of the last load: after its
    "Q" (a program cut short by an earlier failure runs wild until then);
    never for a board no load reached."""
    board.refresh()
    leaves = [us for us, text in board.events if text == 'rx 0x51 "Q"']
    return next((us for us, text in board.events if leaves and us > leaves[-1] and text == "program started"),
                float("inf"))


def program_started_after(board, after_us):
    board.wait_for(lambda events: any(us > after_us and text == "program started" for us, text in events),
                   "the bootloader handing over to the new program")


def answers_with_a_mass(s, board):
    """At the serial monitor, then through the library: "A" gives the mass
    put on channel 0."""
    monitor = board.open_monitor([0, 1, 2])
    board.set_load(0, 12.35)
    reply = monitor.ask("A")[0]
    expect(reply == "A:12.35 g", "the loaded board answers A with its mass: %r" % reply)
    monitor.close()
    started = board.now_us()
    resets = len(board.resets())
    results = s.host_session(board, ["sad:0:%d" % e2e.WAIT_MS, "await", PAST_THE_CACHE, "ead:0"],
                             [lambda: e2e.ready_after_host_load(board, resets, [0, 1, 2])])
    e2e.expect_mass(results, "ead:0", 12.35, e2e.within_resolution(1992))
    e2e.expect_asked(board, "A", started)


# ---- scenarios ----------------------------------------------------------

def scenario_blank_uno(s):
    """A bare Uno: optiboot alone in its flash; the tool finds it at 115200
    baud, writes and reads back every page, and the new program answers."""
    board = s.blank_board(s.args.optiboot)
    # Plugged in a while before the tool starts: the blank chip's bootloader
    # starts its empty program, runs through the erased flash into itself
    # and out again until its stack wraps, and then hangs; it sends nothing.
    board.wait_simulated(1500000)
    out, _ = s.load(board)
    expect_loaded_lines(s, out, "Uno (optiboot)")
    expect_every_page_written_once(s, board)
    answers_with_a_mass(s, board)
    expect_program_in(s, s.flash(board))


def scenario_blank_nano(s):
    """A bare Nano clone: the old bootloader alone, at 57600 baud; the tool
    tries the Uno's speed first, then the Nano's."""
    board = s.blank_board(s.args.old_nano)
    out, _ = s.load(board)
    expect_loaded_lines(s, out, "Nano, ancien chargeur", reopened=True)
    expect_every_page_written_once(s, board)
    answers_with_a_mass(s, board)
    expect_program_in(s, s.flash(board))


def scenario_same_as_avrdude(s):
    """avrdude, the Arduino IDE's loader, and the tool on the same boards:
    the same flash, byte for byte, bootloader included."""
    for bootloader, baud in ((s.args.optiboot, 115200), (s.args.old_nano, 57600)):
        by_tool = s.blank_board(bootloader)
        s.load(by_tool)
        by_avrdude = s.blank_board(bootloader)
        completed = subprocess.run(["avrdude", "-c", "arduino", "-p", "m328p", "-P", by_avrdude.pty, "-b", str(baud),
                                    "-U", "flash:w:%s:i" % s.args.firmware_hex], capture_output=True, text=True,
                                   timeout=RUN_BOUND_S)
        print(completed.stderr[-600:])
        expect(completed.returncode == 0, "avrdude ended with status %d" % completed.returncode)
        program_started_after(by_avrdude, 0)
        tool_flash, avrdude_flash = s.flash(by_tool), s.flash(by_avrdude)
        expect_program_in(s, tool_flash)
        differing = [at for at in range(FLASH_BYTES) if tool_flash[at] != avrdude_flash[at]]
        expect(not differing, "at %d baud the tool's flash differs from avrdude's at %s" %
               (baud, ", ".join("0x%04X" % at for at in differing[:8])))


def scenario_bad_files(s):
    """A damaged file, a file too large and a binary are refused before the
    port is opened: the board is left as it was."""
    board = s.blank_board(s.args.optiboot)
    damaged = os.path.join(s.work, "abime.hex")
    with open(s.args.firmware_hex) as file:
        lines = file.read().splitlines()
    lines[40] = lines[40][:20] + ("0" if lines[40][20] != "0" else "1") + lines[40][21:]
    with open(damaged, "w") as file:
        file.write("\n".join(lines) + "\n")
    too_large = os.path.join(s.work, "gros.hex")
    write_hex(too_large, s.program + b"\x00" * (30721 - len(s.program)))
    cases = ((damaged, HEX_UNUSABLE, " n'est pas un programme au format Intel HEX : ligne 41 : la somme de contrôle "
              "est fausse (fichier abîmé) ; rien n'a été écrit dans la carte"),
             (too_large, TOO_LARGE, "ne tient pas sous le chargeur de démarrage : il va jusqu'à 30721 octets, la carte "
              "en prend 30720 au plus"),
             (s.args.firmware_elf, HEX_UNUSABLE, "n'est pas un programme au format Intel HEX : ce n'est pas un fichier "
              "texte (un .elf, un .bin ?)"),
             (os.path.join(s.work, "absent.hex"), HEX_UNUSABLE, " ne se lit pas (n'existe pas ?)"))
    for path, status, words in cases:
        out, err = s.load(board, path, status)
        expect(words in err, "the refusal of %s says %r: %r" % (os.path.basename(path), words, err))
        expect(out == "", "nothing on stdout: %r" % out)
    board.refresh()
    expect(not board.resets(), "the port never opened: %r" % board.resets())
    expect_program_in_flash = s.flash(board)
    expect(expect_program_in_flash[:0x7C00] == b"\xff" * 0x7C00, "the flash untouched")


def scenario_no_bootloader(s):
    """A port another program holds, a board running the program without a
    bootloader (the board's wait played by the simulator), then a board
    whose chip is an ATmega328 without P (its own bootloader's signature):
    each refused, nothing written."""
    if not s.windows:  # Wine does not refuse a second holder of a port
        held = s.blank_board(s.args.optiboot)
        holder = os.open(e2e.LINUX_PORT, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            _, err = s.load(held, expected=PORT_BUSY)
        finally:
            os.close(holder)
        expect("le port « /dev/ttyUSB0 » est occupé par un autre programme" in err, err)
        expect(not held.page_writes(), "nothing written through a busy port")
        s.stop_board(held)
        s.boards.remove(held)

    plain = SimulatedBoard(s.simulator, s.args.firmware_elf, [], log_dir=os.path.join(s.work, "plain"),
                           link=None if s.windows else e2e.LINUX_PORT, restart_on_open=True)
    s.boards.append(plain)
    wait_until_zeroed(plain, [0, 1, 2])
    _, err = s.load(plain, expected=NO_BOOTLOADER)
    expect(err.startswith("vardelo-host : aucun chargeur de démarrage ne répond sur « %s », ni à 115200 bauds (Uno) "
                          "ni à 57600 bauds (Nano, ancien chargeur)" % s.port), err)
    plain.refresh()
    expect(len(plain.resets()) == 2, "opened at each speed: %r" % plain.resets())
    # The program still runs: it was never written to.
    monitor = plain.open_monitor([0, 1, 2])
    expect(monitor.ask("A")[0] == "A:0.00 g", "the board's own program answers")
    monitor.close()
    s.stop_board(plain)
    s.boards.remove(plain)

    other = s.blank_board(s.args.other_chip)
    _, err = s.load(other, expected=WRONG_CHIP)
    expect("est ATmega328 (sans P) (signature 1E 95 14), pas l'ATmega328P d'une Uno ou d'une Nano" in err, err)
    expect(not other.page_writes(), "nothing written to another chip")


def scenario_read_back_fault(s):
    """A page that keeps a bit at 1 when written: the read-back says where;
    the bootloader is still there, and the second load writes the program."""
    board = s.blank_board(s.args.optiboot)
    board.control("weak-write 20")
    _, err = s.load(board, expected=READ_BACK_DIFFERS)
    m = re.search(r"la relecture diffère de ce qui a été écrit, à l'adresse 0x([0-9A-F]{4}) \(écrit ([0-9A-F]{2}), "
                  r"relu ([0-9A-F]{2})\) \(après 19 pages sur %d\) : recommencez le chargement" % s.pages, err)
    expect(m is not None, "the refusal names the byte: %r" % err)
    board.refresh()
    weak = [text for _, text in board.events if "with a weak bit" in text]
    expect(len(weak) == 1 and ("0x%s keeps a bit at 1" % m.group(1)) in weak[0],
           "the byte told is the one the flash got wrong: %r" % weak)
    expect(int(m.group(3), 16) == int(m.group(2), 16) | int(m.group(3), 16) and m.group(2) != m.group(3),
           "one bit left at 1: %r" % (m.groups(),))
    out, _ = s.load(board)
    expect_loaded_lines(s, out, "Uno (optiboot)")
    answers_with_a_mass(s, board)
    expect_program_in(s, s.flash(board))


def scenario_power_cut(s):
    """The power cut halfway through the load (a USB cable pulled out): the
    tool says the board stopped answering; the power back, the bootloader
    is still there and the second load writes the whole program."""
    board = s.blank_board(s.args.old_nano)
    board.control("cut-power-at-write 63")
    _, err = s.load(board, expected=LOAD_INTERRUPTED)
    expect(err.startswith("vardelo-host : la carte a cessé de répondre pendant le chargement (après 62 pages sur "
                          "%d) : câble débranché, carte privée de courant ?" % s.pages), err)
    board.refresh()
    expect(any(text.startswith("power cut during the write of flash page 0x1F00") for _, text in board.events),
           "the power was cut at the 63rd page")
    board.control("power on")
    out, _ = s.load(board)
    expect_loaded_lines(s, out, "Nano, ancien chargeur", reopened=True)
    answers_with_a_mass(s, board)
    expect_program_in(s, s.flash(board))


SCENARIOS = {
    "blank_uno": scenario_blank_uno,
    "blank_nano": scenario_blank_nano,
    "same_as_avrdude": scenario_same_as_avrdude,
    "bad_files": scenario_bad_files,
    "no_bootloader": scenario_no_bootloader,
    "read_back_fault": scenario_read_back_fault,
    "power_cut": scenario_power_cut,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("tool", "library", "e2e-host", "simulator", "firmware-elf", "firmware-hex", "optiboot", "old-nano",
                   "other-chip"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--platform", choices=["linux", "windows"], required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    if args.scenario == "same_as_avrdude" and not shutil.which("avrdude"):
        print("SKIP: no avrdude (scripts/setup.sh installs it)")
        return 77 if os.environ.get("CI") != "true" else 1
    return e2e.run_scenario(args.scenario, SCENARIOS[args.scenario], LoaderScenario(args))


if __name__ == "__main__":
    sys.exit(main())
