#!/usr/bin/env python3
"""Checks the export surface of the built library and says what differs.

  check_exports.py def LIST.def
      the export list holds the 97 names, each stdcall name with its
      argument size (name@N) and each caller-pops name plain, ordinals 1..97
      in ascending byte order, and the library name.
  check_exports.py pe --objdump OBJDUMP LIBRARY.dll
      export directory: the 97 undecorated names in ascending byte order,
      ordinals 1..97 in that order, nothing exported by ordinal alone, the
      DLL name; import table: only DLLs that ship with Windows.
  check_exports.py elf --nm NM LIBRARY.so
      the defined dynamic symbols are exactly the 97 functions; the file and
      its SONAME (if any) are vardelo_arduino_SEN0160.so.

Exit status 0 when everything matches, 1 with a list of differences otherwise.
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from export_names import export_names_in_table_order, exports  # noqa: E402

LIBRARY = "vardelo_arduino_SEN0160"

# DLLs present on every Windows installation the hosts run on. The
# Universal CRT forwarders (api-ms-win-crt-*) are not in the list: the
# library is built against msvcrt.dll, and a compiler runtime DLL
# (libgcc_s*, libstdc++*, libwinpthread*) would have to ship beside it.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "winmm.dll", "msvcrt.dll", "advapi32.dll"}


def plain_name(name):
    """The name a decorated export stands for: '_ea@4' and 'ea@4' for 'ea',
    the C++ name '_Z2eav' for 'ea'."""
    mangled = re.match(r"_Z(\d+)", name)
    if mangled:
        return name[mangled.end():mangled.end() + int(mangled.group(1))]
    return re.sub(r"@\d*$", "", name.lstrip("_"))


def listing(items, limit=12):
    shown = " ".join(items[:limit])
    return shown + (f" ... and {len(items) - limit} more" if len(items) > limit else "")


def compare_names(actual, problems, ordered=True):
    """Missing, extra, decorated and (when the table has an order) misplaced
    names of an export table, given in the table's own order."""
    expected = export_names_in_table_order()
    plain = [plain_name(n) for n in actual]
    decorated = [f"{n} (for {p})" for n, p in zip(actual, plain) if n != p]
    if decorated:
        problems.append(f"decorated exports ({len(decorated)}): " + listing(decorated, 6))
    missing = sorted(set(expected) - set(plain))
    extra = sorted(set(plain) - set(expected))
    if missing:
        problems.append(f"missing exports ({len(missing)}): " + listing(missing))
    if extra:
        problems.append(f"unexpected exports ({len(extra)}): " + listing(extra))
    duplicates = sorted({n for n in plain if plain.count(n) > 1})
    if duplicates:
        problems.append("exported more than once: " + listing(duplicates))
    if ordered and not missing and not extra and not duplicates and plain != expected:
        for position, (got, want) in enumerate(zip(plain, expected), start=1):
            if got != want:
                problems.append(f"out of order: position {position} holds '{got}', expected '{want}'")
                break


def check_def(path):
    problems = []
    text = open(path, encoding="ascii").read()
    library = re.search(r"^\s*LIBRARY\s+(\S+)", text, re.MULTILINE)
    if not library or library.group(1) != LIBRARY + ".dll":
        problems.append(f"LIBRARY line names {library.group(1) if library else 'nothing'}, expected {LIBRARY}.dll")
    entries = re.findall(r"^\s+([A-Za-z_][\w@]*)\s+@(\d+)\s*$", text, re.MULTILINE)
    argument_bytes = {name: (caller_pops, size) for name, caller_pops, size in exports()}
    names = []
    for position, (entry, ordinal) in enumerate(entries, start=1):
        name, _, size = entry.partition("@")
        names.append(name)
        if int(ordinal) != position:
            problems.append(f"'{entry}' has ordinal {ordinal}, expected {position}")
        if name not in argument_bytes:
            continue
        caller_pops, expected_size = argument_bytes[name]
        wanted = name if caller_pops else f"{name}@{expected_size}"
        if entry != wanted:
            problems.append(f"'{entry}' should read '{wanted}'")
    compare_names(names, problems)
    return problems


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed:\n{result.stderr}")
    return result.stdout


def parse_pe(listing):
    """Export directory and DLL imports from `objdump -p`."""
    export_section = listing.partition("The Export Tables")[2]
    dll_name = re.search(r"^Name\s+[0-9a-fA-F]+\s+(\S+)", export_section, re.MULTILINE)
    base = re.search(r"Ordinal Base\s+(-?\d+)", export_section)
    address_count = re.search(r"Export Address Table\s+([0-9a-fA-F]+)", export_section)
    names_part = export_section.partition("[Ordinal/Name Pointer] Table")[2]
    named = []
    for line in names_part.splitlines()[1:]:
        match = re.match(r"\s*\[\s*(\d+)\]\s+(?:\+base\[\s*\d+\]\s+)?(\S+)", line)
        if not match:
            break
        named.append((int(match.group(1)), match.group(2)))
    imports = re.findall(r"DLL Name:\s*(\S+)", listing.partition("The Export Tables")[0])
    return {
        "dll_name": dll_name.group(1) if dll_name else None,
        "base": int(base.group(1)) if base else None,
        "address_count": int(address_count.group(1), 16) if address_count else None,
        "named": named,
        "imports": imports,
    }


def check_pe(objdump, path):
    problems = []
    if os.path.basename(path) != LIBRARY + ".dll":
        problems.append(f"file is named {os.path.basename(path)}, expected {LIBRARY}.dll")
    pe = parse_pe(run([objdump, "-p", path]))
    if not pe["named"]:
        return problems + ["no export directory"]
    if pe["dll_name"] != LIBRARY + ".dll":
        problems.append(f"export directory names the DLL {pe['dll_name']}, expected {LIBRARY}.dll")
    if pe["base"] != 1:
        problems.append(f"ordinal base is {pe['base']}, expected 1")
    expected_count = len(export_names_in_table_order())
    if pe["address_count"] != expected_count:
        problems.append(f"export address table holds {pe['address_count']} entries, expected {expected_count}")
    names = [name for _, name in pe["named"]]
    compare_names(names, problems)
    base = pe["base"] or 0
    for position, (index, name) in enumerate(pe["named"], start=1):
        if index + base != position:
            problems.append(f"'{name}' has ordinal {index + base}, expected {position}")
    for dll in pe["imports"]:
        if dll.lower() not in SYSTEM_DLLS:
            problems.append(f"imports {dll}, which does not ship with Windows")
    return problems


def check_elf(nm, readelf, path):
    problems = []
    if os.path.basename(path) != LIBRARY + ".so":
        problems.append(f"file is named {os.path.basename(path)}, expected {LIBRARY}.so")
    symbols = []
    for line in run([nm, "-D", "--defined-only", "-P", path]).splitlines():
        fields = line.split()
        if len(fields) >= 2:
            symbols.append((fields[0], fields[1]))
    expected = set(export_names_in_table_order())
    for name, kind in symbols:
        plain = name.split("@")[0]
        if plain in expected and kind != "T":
            problems.append(f"'{name}' is of kind {kind}, expected a function in text (T)")
        if "@" in name:
            problems.append(f"'{name}' carries a symbol version")
    names = [name.split("@")[0] for name, _ in symbols]
    # A dynamic symbol table has no order that a host relies on.
    compare_names(names, problems, ordered=False)
    if readelf:
        dynamic = run([readelf, "-d", path])
        soname = re.search(r"\(SONAME\).*\[(.*)\]", dynamic)
        if soname and soname.group(1) != LIBRARY + ".so":
            problems.append(f"SONAME is {soname.group(1)}, expected {LIBRARY}.so")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="kind", required=True)
    def_parser = sub.add_parser("def")
    def_parser.add_argument("path")
    pe_parser = sub.add_parser("pe")
    pe_parser.add_argument("--objdump", required=True)
    pe_parser.add_argument("path")
    elf_parser = sub.add_parser("elf")
    elf_parser.add_argument("--nm", default="nm")
    elf_parser.add_argument("--readelf", default="readelf")
    elf_parser.add_argument("path")
    args = parser.parse_args()

    if args.kind == "def":
        problems = check_def(args.path)
    elif args.kind == "pe":
        problems = check_pe(args.objdump, args.path)
    else:
        problems = check_elf(args.nm, args.readelf, args.path)

    if problems:
        print(f"{args.path}: {len(problems)} difference(s):")
        for problem in problems:
            print("  " + problem)
        return 1
    print(f"{args.path}: exports as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
