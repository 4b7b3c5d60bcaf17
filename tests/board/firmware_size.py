#!/usr/bin/env python3
"""The board program's flash and RAM use on an Uno (ATmega328P: 32 KB of
flash, of which the bootloader keeps 0.5 KB, and 2 KB of RAM).

  firmware_size.py ELF             prints the use
  firmware_size.py --check ELF     also fails when the program takes half of
                                   either or more: room to spare for the
                                   teacher's own changes and for the stack
"""
import re
import subprocess
import sys

FLASH_BYTES = 32768
RAM_BYTES = 2048


def firmware_size(elf):
    """(flash bytes, static RAM bytes): code and initial data in flash; data,
    zeroed data and uninitialised data in RAM."""
    out = subprocess.run(["avr-size", "-A", elf], capture_output=True, text=True, check=True).stdout
    sections = {m.group(1): int(m.group(2)) for m in re.finditer(r"^(\.\w+)\s+(\d+)", out, re.MULTILINE)}
    flash = sections.get(".text", 0) + sections.get(".data", 0)
    ram = sections.get(".data", 0) + sections.get(".bss", 0) + sections.get(".noinit", 0)
    return flash, ram


def main():
    args = sys.argv[1:]
    check = args[:1] == ["--check"]
    if check:
        args = args[1:]
    if len(args) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    flash, ram = firmware_size(args[0])
    print("flash %d bytes (%.1f %% of %d), RAM %d bytes (%.1f %% of %d)" %
          (flash, 100.0 * flash / FLASH_BYTES, FLASH_BYTES, ram, 100.0 * ram / RAM_BYTES, RAM_BYTES))
    if check and (2 * flash >= FLASH_BYTES or 2 * ram >= RAM_BYTES):
        print("FAIL: the board program takes half of the Uno's flash or RAM, or more")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
