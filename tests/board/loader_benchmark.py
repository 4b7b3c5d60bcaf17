#!/usr/bin/env python3
"""Benchmark of loading the board program through the bootloader: how long
vardelo-host --charge-programme takes on the simulated Uno (optiboot, 115200
baud) and Nano (old bootloader, 57600 baud), next to the line's limit, and
avrdude on the same boards as the reference peer.

  loader_benchmark.py SIMULATOR TOOL FIRMWARE_HEX OPTIBOOT OLD_NANO
                      [--runs N] [--without-avrdude] [--output FILE]

Each run loads a blank board (the bootloader alone in its flash). From the
simulator's log (simulated microseconds): the load runs from the sync the
bootloader answered (its "0" reaching the board) to the end of its answer to
the last command ("Q", leaving for the program). The line's limit is what
every STK500 loader needs for each page, whatever its own way: the 282
bytes of the page's exchange (its address, the page, the address again, the
read-back, and their answers), both ways, 10 bits a byte at the
bootloader's speed, plus the time the flash is busy with the page (optiboot
erases a page while its bytes come, then writes it: 4.5 ms; the old Nano
bootloader erases and writes after them: 9 ms). The
whole is from the port's opening to the program's start, the board's reset
and its bootloader's start-up included. Results, medians of the runs, go to
standard output and, as a Markdown table, to FILE.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "board_simulator"))
from simulated_board import SimulatedBoard  # noqa: E402

BOARDS = (("Uno (optiboot)", "optiboot", 115200, 4500), ("Nano, ancien chargeur", "old_nano", 57600, 9000))
RUN_BOUND_S = 240


# The exchange of one page, as the STK500 bootloaders need it whatever the
# loader: its address ("U", 2 bytes, " ": 4) and the answer (2), the page
# ("d", its length, "F", 128 bytes, " ": 133) and the answer (2); then for
# the read-back the address again (4 + 2), the read ("t", length, "F", " ":
# 5) and its answer (1 + 128 + 1).
PAGE_EXCHANGE_BYTES = 4 + 2 + 133 + 2 + 4 + 2 + 5 + 130


def received_bytes(log_events):
    """(simulated us, byte) of every byte the board's serial input took, in time."""
    found = [(us, int(m.group(1), 16)) for us, text in log_events for m in [re.match(r"rx 0x([0-9A-F]{2}) ", text)] if m]
    return sorted(found)


def first_command(received, command, after_us=-1):
    """When the first of the command's bytes came, for the first time after a time."""
    for i in range(len(received) - len(command) + 1):
        if received[i][0] > after_us and bytes(b for _, b in received[i:i + len(command)]) == command:
            return received[i][0], received[i + len(command) - 1][0]
    return None


def measure(log_events, baud, page_busy_us):
    """The load's time, the line's limit and the whole, from one board's log."""
    received = received_bytes(log_events)
    signature = first_command(received, b"u ")
    # The sync the bootloader answered: the last one before the signature.
    start = max(us for us, _ in received[:-1] if us < signature[0] and
                first_command(received, b"0 ", us - 1) and first_command(received, b"0 ", us - 1)[0] == us)
    started = next(us for us, text in log_events if text == "program started" and us > signature[0])
    leave = [at for at in (first_command(received, b"Q ", us - 1) for us, byte in received if byte == ord("Q"))
             if at and at[1] < started]
    # The answer to "Q", two bytes, follows its blank at once.
    end = leave[-1][1] + 2 * 10 / baud * 1e6
    pages = sum(1 for us, text in log_events if start <= us <= end and text.startswith("flash page written"))
    limit = pages * (PAGE_EXCHANGE_BYTES * 10 / baud * 1e6 + page_busy_us)
    opened = next(us for us, text in log_events if text.startswith("port opened: board reset"))
    return {"load_us": end - start, "limit_us": limit, "whole_us": started - opened, "pages": pages}


def one_load(simulator, bootloader, loader_command, baud, page_busy_us):
    work = tempfile.mkdtemp(prefix="vardelo-loader-bench-")
    board = SimulatedBoard(simulator, None, ["--bootloader", bootloader], log_dir=work, restart_on_open=True)
    try:
        board.wait_for(lambda events: any(text.startswith("bootloader at") for _, text in events), "the start")
        completed = subprocess.run(loader_command(board.pty), stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=RUN_BOUND_S)
        if completed.returncode != 0:
            raise RuntimeError("%s ended with status %d: %s" % (loader_command(board.pty)[0], completed.returncode,
                                                                 completed.stderr.decode(errors="replace")[-600:]))
        def started(events):
            leaves = [us for us, text in events if text == 'rx 0x51 "Q"']
            return leaves and any(text == "program started" and us > leaves[-1] for us, text in events)
        board.wait_for(started, "the new program's start")
    finally:
        board.stop()
        shutil.rmtree(work, ignore_errors=True)
    return measure(board.events, baud, page_busy_us)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("simulator")
    parser.add_argument("tool")
    parser.add_argument("firmware_hex")
    parser.add_argument("optiboot")
    parser.add_argument("old_nano")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--without-avrdude", action="store_true")
    parser.add_argument("--output")
    args = parser.parse_args()
    bootloaders = {"optiboot": args.optiboot, "old_nano": args.old_nano}
    loaders = [("vardelo-host", lambda pty, baud: [args.tool, "--port", pty, "--charge-programme", args.firmware_hex])]
    if not args.without_avrdude and shutil.which("avrdude"):
        loaders.append(("avrdude", lambda pty, baud: ["avrdude", "-c", "arduino", "-p", "m328p", "-P", pty, "-b",
                                                       str(baud), "-U", "flash:w:%s:i" % args.firmware_hex]))
    rows = []
    for board_name, kind, baud, busy_us in BOARDS:
        for loader_name, command in loaders:
            runs = [one_load(args.simulator, bootloaders[kind], lambda pty: command(pty, baud), baud, busy_us)
                    for _ in range(args.runs)]
            load = statistics.median(r["load_us"] for r in runs)
            limit = statistics.median(r["limit_us"] for r in runs)
            whole = statistics.median(r["whole_us"] for r in runs)
            row = (board_name, baud, loader_name, runs[0]["pages"], load / 1e6, limit / 1e6, load / limit,
                   whole / 1e6, whole / limit)
            rows.append(row)
            print("%s, %d baud, %s: %d pages; load %.2f s, limit %.2f s, ratio %.3f; whole %.2f s (%.2f times the "
                  "limit)" % row, flush=True)
    table = ["| Board | Loader | Pages | Load (sync to leave) | Line's limit | Ratio | "
             "Whole (port opened to program started) / limit |", "|---|---|---|---|---|---|---|"]
    for name, baud, loader, pages, load, limit, ratio, whole, whole_ratio in rows:
        table.append("| %s, %d baud | %s | %d | %.2f s | %.2f s | %.3f | %.2f s, %.2f |" %
                     (name, baud, loader, pages, load, limit, ratio, whole, whole_ratio))
    if args.output:
        with open(args.output, "w") as file:
            file.write("\n".join(table) + "\n")
    print("\n".join(table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
