"""The 97 exported names, built from the naming rules of the interface rather
than read from the export list, so that a wrong export list cannot vouch for
itself.

Each operation has its arguments ('i' a 16-bit integer in a 32-bit slot,
'd' a double) and the flavours it is offered in.
"""

# operation: (arguments, has double flavour, has text flavour)
OPERATIONS = {
    "ea": ("i", False, False),
    "ead": ("i", True, True),
    "eb": ("i", True, True),
    "sa": ("ii", False, False),
    "sad": ("id", True, True),
    "sb": ("ii", True, True),
    "nea": ("i", False, False),
    "nead": ("i", True, True),
    "neb": ("i", True, True),
    "nsa": ("i", False, False),
    "nsad": ("i", True, True),
    "nsb": ("i", True, True),
    "rsa": ("i", False, False),
    "rsad": ("i", True, False),
    "rsb": ("i", True, False),
    "titre": ("", False, False),
    "detail": ("", False, False),
}

SLOT_BYTES = {"i": 4, "d": 8}


def double_family(operation):
    """The double flavour of the analog operations is named on the integer
    name: eadouble, not eaddouble."""
    stem = operation[:-1] if operation.endswith("ad") else operation
    return stem + "double"


def exports():
    """(name, caller_pops, argument bytes on 32-bit x86) for every export."""
    table = []
    for operation, (arguments, has_double, has_text) in OPERATIONS.items():
        native = sum(SLOT_BYTES[a] for a in arguments)
        table += [(operation, False, native), ("std" + operation, False, native), ("c" + operation, True, native)]
        if has_double:
            family = double_family(operation)
            doubles = 8 * len(arguments)
            table += [(family, False, doubles), ("std" + family, False, doubles), ("c" + family, True, doubles)]
        if has_text:
            texts = 4 * len(arguments)
            table += [("std" + operation + "str", False, texts), ("c" + operation + "str", True, texts)]
    return table


def export_names_in_table_order():
    """Ascending byte order, which is also the order of the ordinals 1..97."""
    return sorted((name for name, _, _ in exports()), key=lambda n: n.encode("ascii"))
