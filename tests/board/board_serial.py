#!/usr/bin/env python3
"""The board program at the serial monitor alone (no library): what it says
to the teacher, a letter that comes in the middle of a converter read, the
EEPROM's two copies, and each fault a teacher met with the first program:
a tare or a calibration typed just after the load was put down, a
converter's data-out line stuck low, one wild conversion, the converters
left unread while the board writes, commands typed in capitals or without
a line end. The board restarts whenever its port is opened, as an Uno does.

  board_serial.py SIMULATOR FIRMWARE SCENARIO
"""
import os
import sys

from board_e2e import Scenario, expect, run_scenario
from simulated_board import SMOOTHING, wait_until_zeroed

# The board's reply must be complete within the library's default wait, in
# simulated time.
DEFAULT_WAIT_US = 300000
HELP_LINES = 11
SETTINGS_LINES = 5
CELL = 437.5
MEASURING = {"tare": "tare en cours, ne touchez pas à la balance...",
             "etalonne": "étalonnage en cours, ne touchez pas à la balance..."}


def measured(monitor, typed):
    """A tare or a calibration: the line saying it has begun, then its result."""
    lines = monitor.ask(typed, 2)
    expect(lines[0] == MEASURING["tare" if typed.startswith("tare") else "etalonne"],
           "%r began with %r" % (typed, lines))
    return lines[1]


def scenario_commands(s):
    """Help, settings, refused calibrations, and an answer to every line."""
    board = s.start_board(["--absent", "2"], eeprom=os.path.join(s.work, "eeprom.bin"))
    wait_until_zeroed(board, [0, 1])
    monitor = s.monitor(board, [0, 1])

    # Bytes that mean nothing are dropped; a letter with the monitor's line
    # end gives its reading and nothing more.
    os.write(monitor.fd, b"\x00\xff\x80\x7f")
    expect(monitor.ask("B", line_end="")[0] == "B:0.00 g", "a reply to bytes that mean nothing")
    expect(monitor.ask("A")[0] == "A:0.00 g", "a letter sent with a line end")
    # A module never heard from is taken as absent one second after the start.
    board.wait_simulated(board.program_start_us() + 1100000)
    expect(monitor.ask("C", line_end="")[0] == "C:absent", "the reply of a channel without module")

    help_text = monitor.ask("aide", HELP_LINES)
    expect(help_text[0].startswith("balance_sen0160 version "), "help without the version: %r" % help_text)
    expect(help_text[1] == "Commandes, en minuscules, suivies d'Entrée :", "help: %r" % help_text)
    for command in ("tare ", "etalonne 0 500", "facteur 0 437.5", "zero auto", "zero fixe", "reglages", "aide"):
        expect(any(line.strip().startswith(command) for line in help_text), "help without %r" % command)

    settings = monitor.ask("reglages", SETTINGS_LINES)
    expect(settings[0] == "voie 0 (contacts 0-1) : 0.00 g (mesure 84000 points) ; zéro 84000 points ; pas de tare ; "
                          "1992.00 points par gramme (réglage d'usine)", "settings: %r" % settings)
    expect(settings[2].startswith("voie 2 (contacts 4-5) : pas de module"), "settings: %r" % settings)
    expect(settings[3].endswith("(zero auto)"), "settings: %r" % settings)
    expect(settings[4] == "EEPROM : aucun réglage gardé, réglages d'usine", "settings: %r" % settings)

    unknown = "commande inconnue : tapez aide pour la liste des commandes"
    capitals = ("commande inconnue : les commandes s'écrivent en minuscules (un A, B ou C majuscule demande une "
                "masse) ; tapez aide")
    answers = {
        "etalonne 0 0": ["étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g"],
        "etalonne 1 99999": ["étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g"],
        "etalonne 0 lourd": ["étalonnage refusé : masse illisible ; en grammes, par exemple etalonne 0 500 ou "
                             "etalonne 0 12.5"],
        "etalonne 2 500": ["voie 2 (contacts 4-5) : pas de module, étalonnage impossible"],
        "tare 2": ["voie 2 (contacts 4-5) : pas de module, tare impossible"],
        "tare 7": ["voie inconnue : tapez 0 (contacts 0-1), 1 (contacts 2-3) ou 2 (contacts 4-5)"],
        "facteur 1 0.5": ["facteur refusé : de 1 à 1000000 points par gramme, négatif pour un capteur monté à "
                          "l'envers"],
        "bonjour": [unknown],
        "Tare 0": [capitals],
        "REGLE": [capitals],
        "b": [unknown],
    }
    for typed, reply in answers.items():
        got = monitor.ask(typed, len(reply))
        expect(got == reply, "%r gave %r, expected %r" % (typed, got, reply))
    got = measured(monitor, "etalonne 0 500")
    expect(got == "voie 0 (contacts 0-1) : étalonnage refusé, la masse posée change trop peu la mesure (0 point "
                  "pour 500 g) : faites la tare plateau vide, posez la masse, attendez que la mesure soit stable",
           "a calibration with nothing on the scale: %r" % got)
    expect(monitor.ask("reglages", SETTINGS_LINES) == settings, "a refused command changed the settings")
    writes = [us for us, text in board.events if text == "eeprom written"]
    expect(not writes, "the EEPROM was written at %r: never at power-on, nor for a refused command" % writes)
    monitor.close()


def scenario_typing(s):
    """What a beginner types: capitals, a channel glued to its command, a
    command in English or in the singular, a line of 2000 bytes, no line
    end at all."""
    board = s.start_board(["--absent", "1", "--absent", "2"])
    monitor = s.monitor(board, [0])
    expect(monitor.ask("Tare 0")[0].startswith("commande inconnue : les commandes s'écrivent en minuscules"),
           "Tare 0 with a capital")
    expect(measured(monitor, "tare0").startswith("voie 0 (contacts 0-1) : tare faite"), "tare0")
    expect(monitor.ask("reglage", SETTINGS_LINES)[0].startswith("voie 0 (contacts 0-1) : 0.00 g"), "reglage")
    expect(monitor.ask("help", HELP_LINES)[0].startswith("balance_sen0160 version "), "help")
    # One write far longer than the board's buffers, with the board silent
    # all through it: every byte reaches the board, the next line is read.
    long_write = b"x" * 2000 + b"\n"
    board.refresh()
    rx_before = len([1 for _, text in board.events if text.startswith("rx ")])
    os.write(monitor.fd, long_write)
    expect(monitor.read_line() == "commande inconnue : tapez aide pour la liste des commandes", "a long line")
    board.wait_for(lambda events: len([1 for _, t in events if t.startswith("rx ")]) >= rx_before + len(long_write),
                   "the 2001 bytes on the board's input")
    expect(monitor.ask("help", HELP_LINES)[0].startswith("balance_sen0160 version "), "help after a long write")
    # The monitor's line end set to "Pas de fin de ligne": the line is read
    # after a pause with nothing more.
    got = monitor.ask("reglages", SETTINGS_LINES, line_end="")
    expect(got[0].startswith("voie 0 (contacts 0-1) : 0.00 g"), "reglages without a line end: %r" % got)
    sent = board.wait_for(lambda events: [us for us, text in events if text == 'rx 0x73 "s"'], "the line")[-1]
    answered = board.wait_for(lambda events: [first for first, _, text in board.replies() if first > sent],
                              "its reply")[0]
    print("  reglages without a line end answered %.0f ms after its last byte" % ((answered - sent) / 1000))
    # Blanks after a command, more than a line holds, are no part of it.
    got = monitor.ask("reglages" + " " * 60, SETTINGS_LINES)
    expect(got[0].startswith("voie 0 (contacts 0-1) : 0.00 g"), "reglages and 60 blanks: %r" % got)
    # A lower-case line typed after a bare A holds no capital: no hint.
    expect(monitor.ask("A", line_end="")[0] == "A:0.00 g", "a bare A")
    expect(monitor.ask("bonjour")[0] == "commande inconnue : tapez aide pour la liste des commandes",
           "a line after a bare A")
    expect(monitor.ask("Aide", 2) == ["A:0.00 g", "commande inconnue : les commandes s'écrivent en minuscules (un A, "
                                                   "B ou C majuscule demande une masse) ; tapez aide"],
           "Aide, its capital sent with it")
    monitor.close()


def scenario_letter_during_read(s):
    """A letter whose first bit arrives while a converter is being read out
    (interrupts off) is still answered at once, on every channel."""
    board = s.start_board()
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


def put_down_and_type(board, monitor, channel, grams, after_ms, typed):
    """Puts a load down and types a command `after_ms` of simulated time later."""
    at = board.control("load %d %s" % (channel, grams))
    board.wait_simulated(at + after_ms * 1000)
    result = measured(monitor, typed)
    first = 'rx 0x%02X "%s"' % (ord(typed[0]), typed[0])
    sent = board.wait_for(lambda events: [us for us, text in events if text == first and us > at],
                          "the command on the board's input")[0]
    print("  %r typed %.0f ms after %s g was put down: %s" % (typed, (sent - at) / 1000, grams, result))
    return result


def scenario_fresh_measurements(s):
    """A calibration typed 0.15 s, 0.25 s and 0.5 s after the known mass is
    put down, and a tare 0.15 s after a beaker: each made on conversions
    taken after the command. A mass still swinging is refused and changes
    nothing."""
    eeprom = os.path.join(s.work, "eeprom.bin")
    board = s.start_board(["--absent", "1", "--absent", "2", "--counts-per-gram", str(CELL)], eeprom=eeprom)
    monitor = s.monitor(board, [0])
    for after_ms in (150, 250, 500):
        board.set_load(0, 0)
        reply = put_down_and_type(board, monitor, 0, 500, after_ms, "etalonne 0 500")
        expect(reply == "voie 0 (contacts 0-1) : étalonnage fait avec 500 g : 437.50 points par gramme",
               "calibration %d ms after the mass: %r" % (after_ms, reply))
        expect(monitor.ask("A")[0] == "A:500.00 g", "the known mass after the calibration")

    board.set_load(0, 0)
    reply = put_down_and_type(board, monitor, 0, 80, 150, "tare 0")
    expect(reply.startswith("voie 0 (contacts 0-1) : tare faite"), "tare: %r" % reply)
    board.set_load(0, 105.5)
    expect(monitor.ask("A")[0] == "A:25.50 g", "25.5 g poured into the tared beaker")

    settings = monitor.ask("reglages", SETTINGS_LINES)
    writes = len([1 for _, text in board.events if text == "eeprom written"])
    # The load moves all through the measurement: refused, nothing kept.
    board.set_load(0, 300)
    monitor.send("etalonne 0 300")
    expect(monitor.read_line() == MEASURING["etalonne"], "the calibration did not begin")
    for grams in (310, 290, 305, 295):
        board.wait_reads(0, 2, board.control("load 0 %d" % grams))
    refused = monitor.read_line()
    expect(refused.startswith("voie 0 (contacts 0-1) : mesure instable, recommencez (écart de ") and
           refused.endswith(" points pendant la mesure, étalonnage non fait)"), "a moving load: %r" % refused)
    expect(monitor.ask("reglages", SETTINGS_LINES)[1:] == settings[1:], "the refusal changed the settings")
    # The simulator writes its EEPROM file within a millisecond of a change.
    board.wait_simulated(board.now_us() + 100000)
    expect(len([1 for _, text in board.events if text == "eeprom written"]) == writes, "written after a refusal")
    monitor.close()


def scenario_converter_faults(s):
    """A data-out line stuck low while running, and one stuck from power-on:
    the channel answers a line without digits, never a mass, and no zero is
    taken from it; repaired, it reads again. One wild conversion never
    reaches a reply."""
    board = s.start_board(["--data-line-low", "2"])
    monitor = s.monitor(board, [0, 1])
    board.control("load 2 100")  # whatever the load
    expect(monitor.ask("C", line_end="")[0] == "C:defaut convertisseur", "a line low from power-on")
    board.control("data-line-low 1")
    board.wait_for(lambda events: any("ch1 clocked out with its data-out line low" in t for _, t in events),
                   "a read of the shorted line")
    expect(monitor.ask("B", line_end="")[0] == "B:defaut convertisseur", "a line low while running")
    expect(measured_or_refused(monitor, "tare 1") ==
           "voie 1 (contacts 2-3) : défaut du convertisseur (ligne DOUT restée basse), tare impossible",
           "a tare of a faulty channel")
    settings = monitor.ask("reglages", SETTINGS_LINES)
    expect(settings[2].startswith("voie 2 (contacts 4-5) : défaut du convertisseur"), "settings: %r" % settings)
    expect(" ; zéro pas encore pris ; " in settings[2], "a zero taken from a faulty line: %r" % settings[2])
    for channel in (1, 2):
        at = board.control("normal %d" % channel)
        board.wait_reads(channel, 4, at)
    expect(monitor.ask("B", line_end="")[0] == "B:0.00 g", "channel 1 repaired, its zero kept")
    expect(monitor.ask("C", line_end="")[0] == "C:mise a zero", "channel 2 repaired: its zero to take")

    board.set_load(0, 12.35)
    board.control("wild 0")
    wild = board.wait_for(lambda events: [us for us, t in events if t == "ch0 read 4194303"], "the wild conversion")
    replies = []
    while board.reads_since(0, wild[0]) < SMOOTHING:
        replies.append(monitor.ask("A", line_end="")[0])
        board.refresh()
    expect(replies and all(reply == "A:12.35 g" for reply in replies), "after a wild conversion: %r" % replies)
    print("  %d replies while the wild conversion was in the filter, all A:12.35 g" % len(replies))
    monitor.close()


def measured_or_refused(monitor, typed):
    """The one line of a refused tare or calibration, or the result of one made."""
    first = monitor.ask(typed)[0]
    return monitor.read_line() if first in MEASURING.values() else first


def scenario_busy_serial(s):
    """At 80 conversions a second: the help and three letters sent at once,
    then letters back to back. No conversion goes unread while the board
    writes, and every reply is a mass."""
    board = s.start_board(["--rate", "80"])
    monitor = s.monitor(board)
    for channel, grams in enumerate((12.35, 250, 0.5)):
        board.set_load(channel, grams)
    masses = {"A": "A:12.35 g", "B": "B:250.00 g", "C": "C:0.50 g"}
    begin = board.now_us()
    os.write(monitor.fd, b"aide\nABC")
    lines = [monitor.read_line() for _ in range(HELP_LINES + 3)]
    expect(lines[-3:] == [masses["A"], masses["B"], masses["C"]], "after the help: %r" % lines[-3:])
    letters = "ABC" * 100
    os.write(monitor.fd, letters.encode())
    # The board answers as fast as the line carries its replies; letters
    # beyond what its input buffer holds meanwhile are lost.
    letters_in = 3 + len(letters)
    board.wait_for(lambda events: len([1 for _, t in events if t[:7] in ('rx 0x41', 'rx 0x42', 'rx 0x43')]) >=
                   letters_in, "every letter on the board's input")
    board.wait_simulated(board.now_us() + 2000000)
    replies = [text for first, _, text in board.replies() if first > begin and text[:2] in ("A:", "B:", "C:")]
    expect(len(replies) >= 64, "only %d replies" % len(replies))
    bad = [reply for reply in replies if reply.replace("\\r\\n", "") not in masses.values()]
    expect(not bad, "replies without their mass: %r" % bad[:5])
    # Every conversion made while the board was busy was read before the next.
    unread = []
    for channel in range(3):
        pending = None
        for us, text in board.events:
            if us < begin:
                continue
            if text.startswith("ch%d conversion " % channel):
                if pending is not None:
                    unread.append((channel, pending))
                pending = us
            elif text.startswith("ch%d read " % channel):
                pending = None
    expect(not unread, "conversions left unread while the board wrote: %r" % unread[:5])
    print("  %d replies to %d letters at 80 conversions a second, every conversion read" %
          (len(replies), letters_in))
    monitor.close()


def scenario_eeprom(s):
    """Settings kept in two copies: one damaged copy falls back to the
    other, says so, and is not written over at power-on; both damaged give
    the defaults, which nothing writes until a setting changes."""
    eeprom = os.path.join(s.work, "eeprom.bin")
    board = s.start_board(["--counts-per-gram", str(CELL), "--absent", "1", "--absent", "2"], eeprom=eeprom)
    monitor = s.monitor(board, [0])
    board.set_load(0, 100)
    expect(measured(monitor, "etalonne 0 100").endswith("437.50 points par gramme"), "calibration")
    expect(monitor.ask("facteur 0 440")[0].endswith("440.00 points par gramme"), "a factor typed in")
    calibrated = monitor.ask("reglages", SETTINGS_LINES)
    expect(calibrated[0].endswith("440.00 points par gramme (étalonnée)"), "settings: %r" % calibrated)
    expect(calibrated[4] == "EEPROM : réglages gardés en deux copies, toutes deux lisibles", "%r" % calibrated)
    monitor.close()
    s.stop_board(board)

    def restart_and_settings():
        board = s.start_board(["--absent", "1", "--absent", "2"], eeprom=eeprom)
        monitor = s.monitor(board, [0])
        settings = monitor.ask("reglages", SETTINGS_LINES)
        monitor.close()
        s.stop_board(board)
        return board, settings

    with open(eeprom, "rb") as file:
        saved = file.read()
    board, settings = restart_and_settings()
    expect(settings[0].endswith("440.00 points par gramme (étalonnée)"), "not kept: %r" % settings)

    # One bit flipped in the newer copy (the factor typed in, copy 1).
    damaged = bytearray(saved)
    damaged[32 + 17] ^= 0x04
    with open(eeprom, "wb") as file:
        file.write(damaged)
    board, settings = restart_and_settings()
    expect(settings[0].endswith("437.50 points par gramme (étalonnée)"), "not the other copy: %r" % settings)
    expect(settings[4].startswith("EEPROM : une des deux copies des réglages est abîmée, l'autre a servi"),
           "%r" % settings)
    with open(eeprom, "rb") as file:
        expect(file.read() == bytes(damaged), "the EEPROM was written at power-on")

    with open(eeprom, "wb") as file:
        file.write(bytes((i * 37 + 11) % 256 for i in range(1024)))
    board, settings = restart_and_settings()
    for line in settings[:3]:
        expect(line.endswith("1992.00 points par gramme (réglage d'usine)"), "garbage used: %r" % settings)
    expect(settings[4] == "EEPROM : aucune des deux copies des réglages n'est lisible, réglages d'usine",
           "%r" % settings)


def reopened(s, board, zeroed):
    """The monitor closed and opened again, as when the teacher goes from the
    serial monitor to the acquisition software and back: one restart."""
    resets = len(board.resets())
    monitor = s.monitor(board, zeroed)
    expect(len(board.resets()) == resets + 1, "the opening did not restart the board: %r" % board.resets())
    return monitor


def read_after(board, monitor, letter, since_us):
    """A reading asked now, whose conversions came after a point: it shows
    the board as it is, not a reading from before."""
    channel = "ABC".index(letter)
    board.wait_reads(channel, SMOOTHING, since_us)
    return monitor.ask(letter, line_end="")[0]


def scenario_restarts(s):
    """A restart without power loss keeps what is in force, in zero auto:
    the guide's tare, then the monitor reopened (the board restarts), reads
    the water poured in, not 0; a calibration too; the reset button the
    same. A power-on takes the load on as its zero, as a kitchen scale
    does."""
    eeprom = os.path.join(s.work, "eeprom.bin")
    board = s.start_board(["--absent", "2", "--counts-per-gram", str(CELL)], eeprom=eeprom)
    monitor = s.monitor(board, [0, 1])
    board.set_load(0, 500)
    expect(measured(monitor, "etalonne 0 500").endswith(": 437.50 points par gramme"), "calibration")
    board.set_load(0, 200)
    board.set_load(1, 80)
    expect(measured(monitor, "tare 1").startswith("voie 1 (contacts 2-3) : tare faite"), "tare of the beaker")
    board.set_load(1, 105.5)
    # At the default factor (1992 counts per gram) for this cell's 437.5.
    expect(monitor.ask("B", line_end="")[0] == "B:5.60 g", "25.5 g poured in")
    monitor.close()

    for restart in ("the monitor reopened", "the reset button"):
        if restart == "the reset button":
            board.press_reset([0, 1])
        else:
            monitor = reopened(s, board, [0, 1])
        start = board.program_start_us()
        expect(read_after(board, monitor, "A", start) == "A:200.00 g", "%s: the calibration" % restart)
        expect(read_after(board, monitor, "B", start) == "B:5.60 g", "%s: the tare" % restart)
    settings = monitor.ask("reglages", SETTINGS_LINES)
    expect(settings[1] == "voie 1 (contacts 2-3) : 5.60 g (mesure -73844 points) ; zéro -85000 points ; tare -85000 "
                          "points ; 1992.00 points par gramme (réglage d'usine)", "settings: %r" % settings)
    expect(not [1 for us, text in board.events if text == "eeprom written" and us > board.program_start_us()],
           "the EEPROM written at a restart")

    on = board.power_cycle([0, 1])
    expect(read_after(board, monitor, "A", on) == "A:0.00 g", "a power-on in zero auto: the load on is the zero")
    expect(read_after(board, monitor, "B", on) == "B:0.00 g", "a power-on in zero auto: the beaker and water too")
    settings = monitor.ask("reglages", SETTINGS_LINES)
    expect(settings[0].endswith(" ; zéro 171500 points ; pas de tare ; 437.50 points par gramme (étalonnée)"),
           "after the power-on: %r" % settings)
    expect(settings[1].endswith(" ; zéro -73844 points ; tare -85000 points ; 1992.00 points par gramme (réglage "
                                "d'usine)"), "the tare kept for zero fixe: %r" % settings)
    monitor.close()


def scenario_zero_fixe(s):
    """zero fixe keeps the zero of the last tare, wherever it was made: tare
    on an empty pan, an 80 g beaker put on, the monitor reopened, zero fixe
    typed, then the beaker and 25 g read 105 g after a restart and after a
    power cut. Typed where no tare was made, the board says so. A module
    plugged in after zero fixe takes its zero from its first conversions."""
    eeprom = os.path.join(s.work, "eeprom.bin")
    board = s.start_board(["--absent", "2"], eeprom=eeprom)
    monitor = s.monitor(board, [0, 1])
    expect(measured(monitor, "tare 0").startswith("voie 0 (contacts 0-1) : tare faite"), "tare on an empty pan")
    board.set_load(0, 80)
    monitor.close()
    monitor = reopened(s, board, [0, 1])
    expect(read_after(board, monitor, "A", board.program_start_us()) == "A:80.00 g", "the beaker after a restart")
    expect(monitor.ask("zero fixe", 2) == [
        "zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension (zero fixe)",
        "voie 1 (contacts 2-3) : pas de tare, zéro pris à la mise sous tension (tapez tare 1 pour le fixer)"],
        "zero fixe with channel 1 never tared")
    board.set_load(0, 105)
    monitor.close()
    monitor = reopened(s, board, [0, 1])
    expect(read_after(board, monitor, "A", board.program_start_us()) == "A:105.00 g", "beaker and 25 g, restarted")
    on = board.power_cycle([0, 1])
    expect(read_after(board, monitor, "A", on) == "A:105.00 g", "beaker and 25 g, after a power cut")
    expect(read_after(board, monitor, "B", on) == "B:0.00 g", "channel 1, no tare: its zero taken at power-on")

    # The module of channel 2, absent when zero fixe was saved, plugged in.
    plugged = board.control("present 2")
    board.wait_reads(2, 7, plugged)
    expect(monitor.ask("C", line_end="")[0] == "C:0.00 g", "a module plugged in after zero fixe")
    board.set_load(2, 20)
    expect(monitor.ask("C", line_end="")[0] == "C:20.00 g", "20 g on the module plugged in")
    settings = monitor.ask("reglages", SETTINGS_LINES)
    expect(settings[2].startswith("voie 2 (contacts 4-5) : 20.00 g (mesure 349840 points) ; zéro 310000 points ; pas "
                                  "de tare ; "), "settings: %r" % settings)
    board.set_load(2, 0)
    on = board.power_cycle([0, 1, 2])
    expect(read_after(board, monitor, "C", on) == "C:0.00 g", "the module plugged in, after a power-on")
    monitor.close()


SCENARIOS = {
    "commands": scenario_commands,
    "typing": scenario_typing,
    "letter_during_read": scenario_letter_during_read,
    "fresh_measurements": scenario_fresh_measurements,
    "converter_faults": scenario_converter_faults,
    "busy_serial": scenario_busy_serial,
    "eeprom": scenario_eeprom,
    "restarts": scenario_restarts,
    "zero_fixe": scenario_zero_fixe,
}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in SCENARIOS:
        print("usage: board_serial.py SIMULATOR FIRMWARE %s" % "|".join(SCENARIOS), file=sys.stderr)
        return 2
    simulator, firmware, name = sys.argv[1:]
    return run_scenario(name, SCENARIOS[name], Scenario(None, simulator, firmware))


if __name__ == "__main__":
    sys.exit(main())
