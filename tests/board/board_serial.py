#!/usr/bin/env python3
"""The board program at the serial monitor alone (no library): what it says
to the teacher, what it keeps quiet about, a letter that comes in the middle
of a converter read, and a damaged EEPROM.

  board_serial.py SIMULATOR FIRMWARE SCENARIO
"""
import os
import sys

from board_e2e import Scenario, expect, run_scenario
from simulated_board import wait_until_zeroed

# The board's reply must be complete within the library's default wait, in
# simulated time.
DEFAULT_WAIT_US = 300000
HELP_LINES = 9
SETTINGS_LINES = 4


def scenario_commands(s):
    """Help, settings, refused calibrations, and silence for what is unknown."""
    board = s.start_board(["--absent", "2"], eeprom=os.path.join(s.work, "eeprom.bin"))
    wait_until_zeroed(board, [0, 1])
    monitor = s.monitor(board)

    # Bytes that mean nothing, lines that are no command, a letter in lower
    # case, commands in capitals: no reply at all, so the next line back is
    # the reply to the next letter.
    os.write(monitor.fd, b"\x00\xff\x80\x1b[2J bonjour\r\nTare 0\nREGLE\nb\n\r\n")
    expect(monitor.ask("B", line_end="")[0] == "B:0.00 g", "a reply to bytes that mean nothing")
    # The serial monitor's line end after a letter adds nothing either.
    expect(monitor.ask("A")[0] == "A:0.00 g", "a letter sent with a line end")
    # A module never heard from is taken as absent one second after power-on.
    board.wait_simulated(1100000)
    expect(monitor.ask("C", line_end="")[0] == "C:absent", "the reply of a channel without module")

    help_text = monitor.ask("aide", HELP_LINES)
    expect(help_text[0] == "Commandes, en minuscules, suivies d'Entrée :", "help: %r" % help_text)
    for command in ("tare ", "etalonne 0 500", "zero auto", "zero fixe", "reglages", "aide"):
        expect(any(line.strip().startswith(command) for line in help_text), "help without %r" % command)

    settings = monitor.ask("reglages", SETTINGS_LINES)
    expect(settings[0].startswith("voie 0 (contacts 0-1) : 0.00 g (mesure 84000 points) ; zéro 84000 points ; "
                                  "1992.00 points par gramme (réglage d'usine)"), "settings: %r" % settings)
    expect(settings[2].startswith("voie 2 (contacts 4-5) : pas de module"), "settings: %r" % settings)
    expect(settings[3].endswith("(zero auto)"), "settings: %r" % settings)

    refused = {
        "etalonne 0 0": "étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g",
        "etalonne 1 99999": "étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g",
        "etalonne 0 lourd": "étalonnage refusé : masse illisible ; en grammes, par exemple etalonne 0 500 ou "
                            "etalonne 0 12.5",
        "etalonne 2 500": "voie 2 (contacts 4-5) : pas de module, étalonnage impossible",
        "etalonne 0 500": "voie 0 (contacts 0-1) : étalonnage refusé, la masse posée change trop peu la mesure "
                          "(0 point pour 500 g) : faites la tare plateau vide, posez la masse, attendez que la "
                          "mesure soit stable",
        "tare 2": "voie 2 (contacts 4-5) : pas de module, tare impossible",
        "tare 7": "voie inconnue : tapez 0 (contacts 0-1), 1 (contacts 2-3) ou 2 (contacts 4-5)",
    }
    for typed, reply in refused.items():
        got = monitor.ask(typed)[0]
        expect(got == reply, "%r gave %r, expected %r" % (typed, got, reply))
    expect(monitor.ask("reglages", SETTINGS_LINES) == settings, "a refused command changed the settings")
    writes = [us for us, text in board.events if text == "eeprom written"]
    expect(len(writes) == 1, "the EEPROM was written at %r: once at power-on (blank), never since" % writes)
    monitor.close()


def scenario_letter_during_read(s):
    """A letter whose first bit arrives while a converter is being read out
    (interrupts off) is still answered at once, on every channel."""
    board = s.start_board()
    wait_until_zeroed(board, [0, 1, 2])
    monitor = s.monitor(board)
    for channel, letter in enumerate("ABC"):
        board.control("send-during-read %d %s" % (channel, letter))
        reply = monitor.read_line()
        expect(reply == "%s:0.00 g" % letter, "reply to a letter during a read: %r" % reply)

        def sent_and_answered(events):
            sent = [us for us, text in events if text.startswith("send during the read of ch%d" % channel)]
            answered = [last for first, last, text in board.replies() if sent and first > sent[-1]]
            return sent and answered and (sent, answered[0])
        sent, last_byte = board.wait_for(sent_and_answered, "the letter and its reply in the log")
        expect(len(sent) == 1, "the letter was sent %d times" % len(sent))
        took_us = last_byte - sent[0]
        print("  %s during a read of ch%d: reply's last byte %.1f ms after the letter" % (letter, channel,
                                                                                        took_us / 1000))
        expect(took_us < DEFAULT_WAIT_US, "the reply took %d us of simulated time" % took_us)
    monitor.close()


def scenario_eeprom(s):
    """A calibration kept in a damaged EEPROM record gives way to the defaults,
    written back; a file of garbage too."""
    eeprom = os.path.join(s.work, "eeprom.bin")
    board = s.start_board(["--counts-per-gram", "437.5"], eeprom=eeprom)
    wait_until_zeroed(board, [0])
    board.set_load(0, 100)
    monitor = s.monitor(board)
    expect(monitor.ask("etalonne 0 100")[0].endswith("437.50 points par gramme"), "calibration")
    calibrated = monitor.ask("reglages", SETTINGS_LINES)
    expect(calibrated[0].endswith("437.50 points par gramme (étalonnée)"), "settings: %r" % calibrated)
    monitor.close()
    s.stop_board(board)

    def restart_and_settings():
        board = s.start_board(eeprom=eeprom)
        wait_until_zeroed(board, [0])
        monitor = s.monitor(board)
        settings = monitor.ask("reglages", SETTINGS_LINES)
        monitor.close()
        s.stop_board(board)
        return board, settings

    board, settings = restart_and_settings()
    expect(settings[0].endswith("437.50 points par gramme (étalonnée)"), "not kept: %r" % settings)

    with open(eeprom, "r+b") as file:
        file.seek(17)  # inside channel 0's factor
        byte = file.read(1)
        file.seek(17)
        file.write(bytes([byte[0] ^ 0x04]))
    board, settings = restart_and_settings()
    for line in settings[:3]:
        expect(line.endswith("1992.00 points par gramme (réglage d'usine)"), "a damaged record used: %r" % settings)
    expect(any(text == "eeprom written" for _, text in board.events), "the damaged record was not replaced")
    with open(eeprom, "rb") as file:
        replaced = file.read(30)

    with open(eeprom, "wb") as file:
        file.write(bytes((i * 37 + 11) % 256 for i in range(1024)))
    board, settings = restart_and_settings()
    for line in settings[:3]:
        expect(line.endswith("1992.00 points par gramme (réglage d'usine)"), "garbage used: %r" % settings)
    with open(eeprom, "rb") as file:
        expect(file.read(30) == replaced, "the garbage was not replaced by the defaults")


SCENARIOS = {
    "commands": scenario_commands,
    "letter_during_read": scenario_letter_during_read,
    "eeprom": scenario_eeprom,
}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in SCENARIOS:
        print("usage: board_serial.py SIMULATOR FIRMWARE %s" % "|".join(SCENARIOS), file=sys.stderr)
        return 2
    simulator, firmware, name = sys.argv[1:]
    return run_scenario(name, SCENARIOS[name], Scenario(None, simulator, firmware))


if __name__ == "__main__":
    sys.exit(main())
