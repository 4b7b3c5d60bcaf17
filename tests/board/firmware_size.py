#!/usr/bin/env python3
"""The board program's flash and RAM use on an Uno (ATmega328P: 32 KB of
flash, of which the bootloader keeps 0.5 KB, and 2 KB of RAM), and where
its record of the zeros in force sits in RAM.

  firmware_size.py ELF             prints the use
  firmware_size.py --check ELF     also fails when the program takes half of
                                   either or more (room to spare for the
                                   teacher's own changes and for the stack),
                                   or when a bootloader would write over the
                                   record (its .noinit section)
"""
import re
import subprocess
import sys

FLASH_BYTES = 32768
RAM_BYTES = 2048
# What the bootloaders write in RAM at each reset (read from Debian's
# arduino-core-avr: bootloaders/atmega/ATmegaBOOT_168_atmega328.hex clears
# 0x100-0x20C, its variables, at every start; optiboot writes 0x100-0x17F
# only while a program is uploaded); both keep their stack in the top bytes,
# below 0x8FF. The record must lie between.
BOOTLOADER_VARIABLES_END = 0x20D
STACK_BYTES_KEPT_FREE = 256
RAM_END = 0x900
AVR_DATA_SPACE = 0x800000


def sections(elf):
    """{name: (size, address)} of the ELF's sections."""
    out = subprocess.run(["avr-size", "-A", elf], capture_output=True, text=True, check=True).stdout
    return {m.group(1): (int(m.group(2)), int(m.group(3)))
            for m in re.finditer(r"^(\.\w+)\s+(\d+)\s+(\d+)", out, re.MULTILINE)}


def firmware_size(elf):
    """(flash bytes, static RAM bytes): code and initial data in flash; data,
    zeroed data and uninitialised data in RAM."""
    found = sections(elf)
    size = {name: found.get(name, (0, 0))[0] for name in (".text", ".data", ".bss", ".noinit")}
    flash = size[".text"] + size[".data"]
    ram = size[".data"] + size[".bss"] + size[".noinit"]
    return flash, ram


def noinit_range(elf):
    """(first, end) RAM addresses of the .noinit section, or None."""
    found = sections(elf).get(".noinit")
    if not found:
        return None
    size, address = found
    first = address - AVR_DATA_SPACE
    return first, first + size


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
    kept = noinit_range(args[0])
    if kept:
        print("record kept through restarts (.noinit) at 0x%03X-0x%03X" % (kept[0], kept[1] - 1))
    if not check:
        return 0
    if 2 * flash >= FLASH_BYTES or 2 * ram >= RAM_BYTES:
        print("FAIL: the board program takes half of the Uno's flash or RAM, or more")
        return 1
    if not kept:
        print("FAIL: no .noinit section: nothing is kept through a restart")
        return 1
    if kept[0] < BOOTLOADER_VARIABLES_END or kept[1] > RAM_END - STACK_BYTES_KEPT_FREE:
        print("FAIL: the record at 0x%03X-0x%03X is where a bootloader writes (0x100-0x%03X, or the top %d bytes)" %
              (kept[0], kept[1] - 1, BOOTLOADER_VARIABLES_END - 1, STACK_BYTES_KEPT_FREE))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
