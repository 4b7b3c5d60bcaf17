#!/usr/bin/env python3
"""Benchmark of the board program: its flash and RAM use on an Uno, how
long it takes to answer a letter, in simulated time, next to the time its
reply needs on the line at 9600 baud; how long after a load change its
reading holds the whole new load (10 and 80 conversions a second); and how
long after its port is opened (which restarts it) it gives its first mass.

  board_benchmark.py SIMULATOR FIRMWARE [--letters N] [--output FILE]

The board runs on the simulated ATmega328P, zeroed empty, then with loads of
12.35 g, 250 g and 0.5 g; letters A, B and C are sent in turn from the serial side, each once
the previous reply is in. From the simulator's log (simulated microseconds):
a letter is received one character time after its first bit reaches the
board's serial input; its reply ends one character time after its last byte
is handed to the line. The character time is the spacing of the reply's
bytes, 10 bits a character as on the line (simavr counts 11, a parity bit in
every frame; the simulator sets its character time again). Results go
to standard output and, as a Markdown table, to FILE.
"""
import argparse
import os
import select
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "board_simulator"))
from firmware_size import FLASH_BYTES, RAM_BYTES, firmware_size  # noqa: E402
from simulated_board import SerialMonitor, SimulatedBoard, wait_until_zeroed  # noqa: E402

LINE_BITS_PER_CHARACTER = 10  # start, 8 data bits, stop
BAUD = 9600


def measure_letters(simulator, firmware, letters):
    work = tempfile.mkdtemp(prefix="vardelo-board-bench-")
    board = SimulatedBoard(simulator, firmware, log_dir=work)
    try:
        wait_until_zeroed(board, [0, 1, 2])
        for channel, grams in enumerate((12.35, 250, 0.5)):
            board.set_load(channel, grams)
        monitor = SerialMonitor(board.pty)
        for i in range(letters):
            monitor.ask("ABC"[i % 3], line_end="")
        monitor.close()
        board.wait_for(lambda events: len(board.replies()) >= letters, "every reply in the log")
    finally:
        board.stop()
    samples = []
    rx = None
    replies = iter(board.replies())
    for us, text in board.events:
        if text in ('rx 0x41 "A"', 'rx 0x42 "B"', 'rx 0x43 "C"'):
            rx = us
            first, last, reply = next(r for r in replies if r[0] > rx)
            length = len(reply.replace("\\r", "\r").replace("\\n", "\n"))
            character_us = (last - first) / (length - 1)
            samples.append({"reaction_us": first - (rx + character_us), "letter_to_end_us": last - rx,
                            "character_us": character_us, "length": length, "reply": reply})
    shutil.rmtree(work, ignore_errors=True)
    return samples


def poll_until(board, monitor, letter, done, what, timeout_s=60):
    """Asks `letter` back to back until done(reply) holds; the simulated
    time of the last byte of that reply."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        monitor.send(letter, line_end="")
        ready, _, _ = select.select([monitor.fd], [], [], 0.05)
        if not ready:
            continue  # a letter lost while the board restarts
        reply = monitor.read_line()
        if done(reply):
            return board.wait_for(lambda events: [last for _, last, text in board.replies()
                                                  if text == reply + "\\r\\n"], "the reply in the log")[-1]
    raise SystemExit("FAIL: no %s within %d s" % (what, timeout_s))


def time_on_board(simulator, firmware, args, restart_on_open, measure):
    """Runs measure(board, monitor) on a board with its zero on channel 0,
    the serial monitor open; its result."""
    work = tempfile.mkdtemp(prefix="vardelo-board-bench-")
    board = SimulatedBoard(simulator, firmware, args, log_dir=work, restart_on_open=restart_on_open)
    try:
        wait_until_zeroed(board, [0])
        monitor = SerialMonitor(board.pty)
        result = measure(board, monitor)
        monitor.close()
        return result
    finally:
        board.stop()
        shutil.rmtree(work, ignore_errors=True)


def measure_load_delay(simulator, firmware, rate):
    """Milliseconds from a load change (100 g put on) to the end of the first
    reply that shows it whole."""
    def measure(board, monitor):
        changed = board.control("load 0 100")
        shown = poll_until(board, monitor, "A", lambda reply: reply == "A:100.00 g", "whole new load")
        return (shown - changed) / 1000.0
    return time_on_board(simulator, firmware, ["--rate", str(rate)], False, measure)


def measure_first_mass(simulator, firmware):
    """Milliseconds from the opening of the port (the board restarts) to the
    end of the first reply holding a mass."""
    def measure(board, monitor):
        opened = board.wait_for(lambda events: board.resets(), "the restart")[-1]
        first = poll_until(board, monitor, "A", lambda reply: reply == "A:0.00 g", "first mass")
        return (first - opened) / 1000.0
    return time_on_board(simulator, firmware, [], True, measure)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("simulator")
    parser.add_argument("firmware")
    parser.add_argument("--letters", type=int, default=60)
    parser.add_argument("--output")
    args = parser.parse_args()

    flash, ram = firmware_size(args.firmware)
    samples = measure_letters(args.simulator, args.firmware, args.letters)
    delays = {rate: measure_load_delay(args.simulator, args.firmware, rate) for rate in (10, 80)}
    first_mass_ms = measure_first_mass(args.simulator, args.firmware)
    if len(samples) != args.letters:
        print("FAIL: %d letters answered of %d" % (len(samples), args.letters))
        return 1
    # The reply to A, "A:12.35 g" CR LF, for the times in milliseconds; the
    # ratio over every reply.
    a_replies = [sample for sample in samples if sample["reply"].startswith("A:")]
    length = a_replies[0]["length"]
    line_ms = length * LINE_BITS_PER_CHARACTER * 1000.0 / BAUD
    simulated_line_ms = length * statistics.median(sample["character_us"] for sample in a_replies) / 1000.0
    to_end_ms = [sample["letter_to_end_us"] / 1000.0 for sample in a_replies]
    reaction_ms = [sample["reaction_us"] / 1000.0 for sample in samples]
    ratios = [sample["letter_to_end_us"] / (sample["length"] * sample["character_us"]) for sample in samples]
    rows = [
        ("flash (program and initial data)", "%d bytes, %.1f %% of %d" % (flash, 100.0 * flash / FLASH_BYTES,
                                                                         FLASH_BYTES), "under half"),
        ("static RAM (data, zeroed data, kept through restarts)", "%d bytes, %.1f %% of %d" % (ram, 100.0 * ram / RAM_BYTES, RAM_BYTES),
         "under half"),
        ("letter received to first reply byte, %d letters" % len(samples),
         "median %.3f ms, longest %.3f ms" % (statistics.median(reaction_ms), max(reaction_ms)), "a few ms"),
        ("letter A received to end of its reply (%d bytes), %d letters" % (length, len(a_replies)),
         "median %.2f ms, longest %.2f ms" % (statistics.median(to_end_ms), max(to_end_ms)), "under 300 ms"),
        ("letter received to end of reply / the reply's time on the simulated line (A: %.2f ms)" %
         simulated_line_ms, "median %.4f, largest %.4f" % (statistics.median(ratios), max(ratios)), ""),
        ("the reply to A on a real line at 9600 baud (%d bytes of 10 bits)" % length, "%.2f ms" % line_ms, ""),
        ("load changed (100 g put on) to the end of the first reply showing it whole, 10 / 80 conversions a second",
         "%.0f ms / %.0f ms" % (delays[10], delays[80]), "about 0.4 s at 10 a second"),
        ("port opened (the board restarts: 1 s in its bootloader) to the end of its first mass",
         "%.0f ms" % first_mass_ms, "as early as it can"),
    ]
    table = ["| Measure | Result | Target |", "|---|---|---|"] + ["| %s | %s | %s |" % row for row in rows]
    print("\n".join(table))
    if args.output:
        with open(args.output, "w") as out:
            out.write("\n".join(table) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
