#!/usr/bin/env python3
"""make_stand_in.py VARIANT OUTDIR

Writes the source and export list of a tiny stand-in for the library: 97
empty functions, exported right ("good") or with one deliberate fault, so
that the export checks can be shown to accept the one and reject the others.

  OUTDIR/stand_in.cpp   the functions
  OUTDIR/stand_in.def   Windows export list (no --kill-at: names as written)
  OUTDIR/stand_in.map   Linux version script
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from export_names import export_names_in_table_order, exports  # noqa: E402

VARIANTS = ("good", "missing", "extra", "decorated", "out_of_order", "data_symbol", "foreign_import")
MISSING = "stdrsb"
EXTRA = "helper"
DATA = "rsbdouble"


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in VARIANTS:
        print(f"usage: make_stand_in.py {{{'|'.join(VARIANTS)}}} OUTDIR", file=sys.stderr)
        return 2
    variant, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)

    names = export_names_in_table_order()
    argument_bytes = {name: size for name, caller_pops, size in exports() if not caller_pops}
    if variant == "missing":
        names.remove(MISSING)
    exported = list(names) + ([EXTRA] if variant == "extra" else [])

    source = [
        "// Generated stand-in: empty exports for the export-table checks.",
        "#ifdef _WIN32",
        "#define EXPORTED",
        "#else",
        '#define EXPORTED __attribute__((visibility("default")))',
        "#endif",
        'extern "C" {',
    ]
    if variant == "foreign_import":
        source.append("int runtime_helper();")
    for name in exported:
        if variant == "data_symbol" and name == DATA:
            source.append(f"EXPORTED int {name} = 1;")
        elif variant == "decorated" and name in argument_bytes:
            # Windows exports name@N through the export list; on Linux the
            # fault shows as a C++ (mangled) name in place of the plain one.
            source.append("#ifdef _WIN32")
            source.append(f"EXPORTED int {name}() {{ return 0; }}")
            source.append("#else")
            source.append(f'EXPORTED int {name}_stub() __asm__("_Z{len(name)}{name}v");')
            source.append(f"EXPORTED int {name}_stub() {{ return 0; }}")
            source.append("#endif")
        elif variant == "foreign_import" and name == "titre":
            source.append(f"EXPORTED int {name}() {{ return runtime_helper(); }}")
        else:
            source.append(f"EXPORTED int {name}() {{ return 0; }}")
    source.append("}")
    with open(os.path.join(outdir, "stand_in.cpp"), "w") as f:
        f.write("\n".join(source) + "\n")

    order = list(exported)
    if variant == "out_of_order":
        # The name table is always sorted; the ordinals are what can be off.
        order[0], order[1] = order[1], order[0]
    definition = ["LIBRARY vardelo_arduino_SEN0160.dll", "EXPORTS"]
    for ordinal, name in enumerate(order, start=1):
        if variant == "decorated" and name in argument_bytes:
            definition.append(f"    {name}@{argument_bytes[name]}={name} @{ordinal}")
        else:
            definition.append(f"    {name} @{ordinal}")
    with open(os.path.join(outdir, "stand_in.def"), "w") as f:
        f.write("\n".join(definition) + "\n")

    if variant == "decorated":
        linux_names = [f"_Z{len(n)}{n}v" if n in argument_bytes else n for n in exported]
    else:
        linux_names = exported
    with open(os.path.join(outdir, "stand_in.map"), "w") as f:
        f.write("{\n  global:\n" + "".join(f"    {n};\n" for n in linux_names) + "  local:\n    *;\n};\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
