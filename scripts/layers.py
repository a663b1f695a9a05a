#!/usr/bin/env python3
"""Checks that the program's folders include each other only downward.

The table below lists the folders floor by floor, the lowest first. A file may
include a header of its own folder, of a folder inside it, or of a folder on a
lower floor; folders that share a floor do not include each other. Every
`#include "..."` of the program's code (not the tests', benchmarks' or tools')
is read; an include that runs up or sideways is printed with its file and line
and the exit status is 1. A folder of program code that the table does not
name is an error too, so a new folder has to be given its place.

Usage: scripts/layers.py [--root DIR] [--graph]
  --root   the tree to check (default: the checkout this script is in)
  --graph  print, for each pair of folders, how many includes run between them
"""
import argparse
import os
import re
import sys
from collections import Counter

# Lowest floor first. Includes are written from the tree's root ("wp/model/x.h"),
# so a header's folder is read off its path. A folder takes the floor of the
# longest entry its path starts with.
FLOORS = [
    "core",
    "host",
    "platform",
    "supervisor/base",
    "supervisor/keys",
    "supervisor/menu supervisor/speech",
    "supervisor/prompts",
    "supervisor/tables supervisor/files",
    "supervisor/help supervisor/loop",
    "supervisor",
    "widgets",
    "lang/values",
    "lang/expr",
    "lang/functions lang/commands",
    "lang/system lang/menu",
    "lang/proc",
    "graphics/cgi graphics/bitmap",
    "graphics/cgm",
    "graphics/statements",
    "lingo",
    "comm print/base",
    "print/setup",
    "print/drivers print/plotter",
    "print/preview",
    "print",
    "graph",
    "ss/core",
    "ss/files/sheet ss/files/analysis",
    "ss/files/exchange ss/files/print",
    "ss/files/graphs",
    "ss/files",
    "db/storage",
    "db/services",
    "db/views",
    "db/commands",
    "db/transfer",
    "db/design",
    "db/query db/reports",
    "isam",
    "wp/model",
    "wp/layout",
    "wp/edit",
    "wp/files",
    "wp/ui",
    "wp/output",
    "app",
]

# Folders whose files are not the program's: never checked, never a target.
OUTSIDE = ("tests", "bench", "tools", "resources", "scripts", "cmake", "build")
SOURCE = (".cpp", ".cc", ".c", ".h", ".hpp", ".inc", ".def")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_table(floors):
    table = {}
    for rank, line in enumerate(floors):
        for folder in line.split():
            table[folder] = rank
    return table


def place(path, table):
    """The table entry a file or header path belongs to, or None."""
    parts = os.path.dirname(path).split("/")
    for n in range(len(parts), 0, -1):
        prefix = "/".join(parts[:n])
        if prefix in table:
            return prefix
    return None


def sources(root):
    for top in sorted(os.listdir(root)):
        full = os.path.join(root, top)
        if not os.path.isdir(full) or top.startswith(".") or top.startswith(OUTSIDE):
            continue
        for folder, dirs, files in os.walk(full):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE):
                    yield os.path.relpath(os.path.join(folder, name), root)


def check(root, floors, graph=False):
    table = floor_table(floors)
    faults = []
    pairs = Counter()
    unplaced = set()
    for path in sources(root):
        here = place(path, table)
        if here is None:
            unplaced.add(os.path.dirname(path))
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if not os.path.exists(os.path.join(root, target)):
                    continue  # a generated header or one of the folder's own, by bare name
                there = place(target, table)
                if there is None or there == here:
                    continue
                pairs[(here, there)] += 1
                if there.startswith(here + "/"):
                    continue  # a folder inside its own
                if table[there] > table[here]:
                    why = "a higher floor"
                elif table[there] == table[here] and not here.startswith(there + "/"):
                    why = "a folder on the same floor"
                else:
                    continue
                faults.append(f"{path}:{number}: includes {target} ({there}/ is {why} than {here}/)"
                              if why == "a higher floor" else
                              f"{path}:{number}: includes {target} ({there}/ is {why} as {here}/)")
    for folder in sorted(unplaced):
        faults.append(f"{folder}/: a folder of program code the layer table does not name")
    if graph:
        for (a, b), n in sorted(pairs.items()):
            print(f"{n:5} {a} -> {b}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--graph", action="store_true")
    args = parser.parse_args()
    faults = check(os.path.abspath(args.root), FLOORS, args.graph)
    for line in faults:
        print(line)
    if faults:
        print(f"{len(faults)} includes or folders break the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
