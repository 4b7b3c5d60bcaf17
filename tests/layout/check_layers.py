#!/usr/bin/env python3
"""Checks that every folder of src/ includes only itself and the folders of
the levels below it.

  check_layers.py SRC_DIR LEVEL...      LEVEL: folders of one level, top first,
                                        comma-separated ("port_choice,serial")
  check_layers.py --self-test           shows that a wrong include is caught

Exit status 0 when the layers hold, 1 with one line per wrong include.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".h", ".cpp")


def levels_of(level_lists):
    level = {}
    for rank, level_list in enumerate(level_lists):
        for folder in level_list.split(","):
            level[folder] = rank
    return level


def violations(src_dir, level_lists):
    level = levels_of(level_lists)
    found = []
    folders = sorted(d for d in os.listdir(src_dir) if os.path.isdir(os.path.join(src_dir, d)))
    for folder in folders:
        if folder not in level:
            found.append("%s/: a folder that is in no level" % folder)
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(src_dir, folder))):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(src_dir, folder, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if "/" not in target:
                        found.append("%s/%s:%d: include \"%s\" without its folder" % (folder, name, number, target))
                        continue
                    target_folder = target.split("/", 1)[0]
                    if target_folder == folder:
                        continue
                    if target_folder not in level:
                        found.append("%s/%s:%d: includes %s from an unknown folder" % (folder, name, number, target))
                    elif level.get(folder, -1) >= level[target_folder]:
                        found.append("%s/%s:%d: includes %s, which is not below %s/" %
                                     (folder, name, number, target, folder))
    return found


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        write("top/a.cpp", '#include "top/a.h"\n#include "left/b.h"\n#include "bottom/c.h"\n')
        write("left/b.h", '#include "bottom/c.h"\n')
        write("right/d.h", '#include "left/b.h"\n')      # sideways
        write("bottom/c.h", '#include "top/a.h"\n')      # upwards
        write("bottom/e.h", '#include "c.h"\n')          # no folder
        level_lists = ["top", "left,right", "bottom"]
        got = violations(root, level_lists)
        want = ["bottom/c.h:1", "bottom/e.h:1", "right/d.h:1"]
        ok = [any(v.startswith(w) for v in got) for w in want]
        if not all(ok) or len(got) != len(want):
            print("self-test: expected violations %s, got %s" % (want, got))
            return 1
    print("self-test: upward, sideways and folder-less includes are caught")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 3:
        print(__doc__)
        return 2
    found = violations(argv[1], argv[2:])
    for line in found:
        print(line)
    if not found:
        print("layers hold: %s" % " > ".join(argv[2:]))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
