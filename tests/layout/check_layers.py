#!/usr/bin/env python3
"""Checks the tree's include layers and the library's runtime rule.

  check_layers.py ROOT MAP     MAP: the layer map (tests/layout/layers.txt)
  check_layers.py --self-test  shows that each kind of fault is caught

Layers: every quoted include of a C or C++ source in a mapped tree points to
its own folder or to a level below it (MAP says how the trees and levels
are written). The runtime rule: no source of src/ has a try or a catch (the
library never catches; src/exports/compact_runtime.cpp says why).

Exit status 0 when both hold, 1 with one line per fault.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".h", ".cpp", ".c")
HANDLER = re.compile(r"\b(try|catch)\b")


class Tree:
    def __init__(self, path):
        self.path = path          # from the root, "src", "tools/host"
        self.levels = []          # lists of folders, top first ("." the tree's top)
        self.below = []           # (tree path, folders) every level may include
        self.shared = []          # folders included by bare name

    def rank(self):
        rank = {}
        for number, level in enumerate(self.levels):
            for folder in level:
                rank[folder] = number
        return rank


def entry_of(rank, folder, name):
    """The map's entry for a file: "./options" when the map places the
    files of that stem on a level of their own, else their folder."""
    stem = os.path.splitext(name)[0]
    entry = folder + "/" + stem
    return entry if entry in rank else folder


def read_map(text):
    trees = []
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == "tree" and len(words) == 2:
            trees.append(Tree(words[1]))
        elif not trees:
            raise ValueError("line %d: %r before any tree" % (number, raw))
        elif words[0] == "below" and len(words) >= 3 and words[1].endswith(":"):
            trees[-1].below.append((words[1][:-1], words[2:]))
        elif words[0] == "shared" and len(words) >= 2:
            trees[-1].shared.extend(words[1:])
        else:
            trees[-1].levels.append(words)
    return trees


def source_folders(root, tree, trees):
    """The folders of the tree (relative to it) that hold sources, leaving
    out the trees nested in it."""
    base = os.path.join(root, tree.path)
    nested = {t.path for t in trees if t.path.startswith(tree.path + "/")}
    found = {}
    for directory, subdirectories, files in os.walk(base):
        from_root = os.path.relpath(directory, root)
        subdirectories[:] = sorted(d for d in subdirectories if os.path.join(from_root, d) not in nested)
        names = sorted(name for name in files if name.endswith(SOURCES))
        if names:
            found[os.path.relpath(directory, base)] = names
    return found


def resolve(root, tree, folder, target, trees):
    """(tree path, folder) the include names, or None when it names nothing known."""
    by_path = {t.path: t for t in trees}
    if "/" not in target:
        # A bare name: the includer's folder, a folder above it, the shared folders.
        candidates = []
        step = folder
        while True:
            candidates.append(step)
            if step == ".":
                break
            step = os.path.dirname(step) or "."
        candidates.extend(tree.shared)
        for candidate in candidates:
            if os.path.exists(os.path.join(root, tree.path, candidate, target)):
                return tree.path, entry_of(tree.rank(), candidate, target)
        return None
    head = target.split("/", 1)[0]
    if head in tree.rank() and head != ".":
        # The longest mapped folder the target's path starts with: "scale_simulator/tests".
        parts = target.split("/")[:-1]
        for length in range(len(parts), 0, -1):
            candidate = "/".join(parts[:length])
            if candidate in tree.rank():
                return tree.path, entry_of(tree.rank(), candidate, target.split("/")[-1])
    for other, folders in tree.below:
        if head in folders and other in by_path:
            return other, head
    return None


def layer_faults(root, trees):
    faults = []
    for tree in trees:
        rank = tree.rank()
        allowed_below = {(other, folder) for other, folders in tree.below for folder in folders}
        for folder, names in sorted(source_folders(root, tree, trees).items()):
            where = tree.path if folder == "." else tree.path + "/" + folder
            if folder not in rank:
                faults.append("%s/: a folder that is in no level of the map" % where)
                continue
            for name in names:
                entry = entry_of(rank, folder, name)
                path = os.path.join(root, tree.path, folder, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        at = "%s/%s:%d" % (where, name, number)
                        if tree.path == "src" and "/" not in target:
                            faults.append('%s: include "%s" without its folder' % (at, target))
                            continue
                        found = resolve(root, tree, folder, target, trees)
                        if found is None:
                            faults.append("%s: includes %s from an unknown folder" % (at, target))
                            continue
                        other, target_folder = found
                        if other != tree.path:
                            if (other, target_folder) not in allowed_below:
                                faults.append("%s: includes %s, which %s/ may not use" % (at, target, where))
                        elif target_folder != entry and rank[entry] >= rank[target_folder]:
                            faults.append("%s: includes %s, which is not below %s/" % (at, target, where))
    return faults


def code_only(text):
    """The text with its comments, strings and character literals blanked."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
        elif c in "\"'":
            # A raw string R"(...)" is read as one literal too.
            if c == '"' and i > 0 and text[i - 1] == "R":
                close = text.find("(", i)
                delimiter = ")" + text[i + 1:close] + '"'
                end = text.find(delimiter, close)
                i = n if end < 0 else end + len(delimiter)
            else:
                i += 1
                while i < n and text[i] != c and text[i] != "\n":
                    i += 2 if text[i] == "\\" else 1
                i += 1
            out.append(" ")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def handler_faults(root):
    faults = []
    src = os.path.join(root, "src")
    for directory, subdirectories, files in os.walk(src):
        subdirectories.sort()
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                code = code_only(source.read())
            for m in HANDLER.finditer(code):
                number = code.count("\n", 0, m.start()) + 1
                faults.append("%s:%d: a %s in the library, which never catches (src/exports/compact_runtime.cpp)" %
                              (os.path.relpath(path, root), number, m.group(1)))
    return faults


SELF_TEST_MAP = """
tree src
  top
  left right
  bottom
tree tools/host
  .
  menu
  ./options
  screen
  ./status
  below src: bottom
tree tools
  sim
  common
  shared common
  below src: bottom
"""


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        write("src/top/a.cpp", '#include "top/a.h"\n#include "left/b.h"\n#include "bottom/c.h"\n'
                               '// we try and catch nothing here: "try {" in a comment\n'
                               'const char* s = "catch (x)";\n')
        write("src/top/a.h", "")
        write("src/left/b.h", '#include "bottom/c.h"\n')
        write("src/right/d.h", '#include "left/b.h"\n')          # sideways
        write("src/bottom/c.h", '#include "top/a.h"\n')          # upwards
        write("src/bottom/e.h", '#include "c.h"\n')              # no folder
        write("src/bottom/f.cpp", "void f() { try { g(); } catch (...) {} }\n")  # a handler
        write("src/stray/g.h", "")                               # in no level
        write("tools/host/main.cpp", '#include "options.h"\n#include "menu/m.h"\n#include "bottom/c.h"\n')
        write("tools/host/options.h", '#include "status.h"\n')
        write("tools/host/status.h", "")
        write("tools/host/menu/m.h", '#include "screen/s.h"\n#include "options.h"\n')
        # A folder of src it may not use, a file of the top placed above it.
        write("tools/host/screen/s.h", '#include "left/b.h"\n#include "options.h"\n#include "status.h"\n')
        write("tools/sim/x.cpp", '#include "line.h"\n#include "bottom/c.h"\n#include "missing.h"\n')
        write("tools/common/line.h", "")
        trees = read_map(SELF_TEST_MAP)
        got = layer_faults(root, trees) + handler_faults(root)
        want = ["src/bottom/c.h:1", "src/bottom/e.h:1", "src/right/d.h:1", "src/stray/", "src/bottom/f.cpp:1: a try",
                "src/bottom/f.cpp:1: a catch", "tools/host/screen/s.h:1", "tools/host/screen/s.h:2",
                "tools/sim/x.cpp:3"]
        ok = [any(v.startswith(w) for v in got) for w in want]
        if not all(ok) or len(got) != len(want):
            print("self-test: expected faults %s, got %s" % (want, got))
            return 1
    print("self-test: upward, sideways, folder-less and unknown includes, a folder in no level, a file of a "
          "level of its own, a folder of another tree not allowed, and a try or a catch in the library are caught")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 3:
        print(__doc__)
        return 2
    root = argv[1]
    with open(argv[2], encoding="utf-8") as map_file:
        trees = read_map(map_file.read())
    faults = layer_faults(root, trees) + handler_faults(root)
    for line in faults:
        print(line)
    if not faults:
        for tree in trees:
            print("layers hold in %s/: %s" % (tree.path, " > ".join(",".join(level) for level in tree.levels)))
        print("no try or catch in src/")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
