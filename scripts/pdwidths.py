#!/usr/bin/env python3
"""Writes the width table line (item 302) of a proportional printer font.

pdwidths.py AFM_FOLDER PROLOGUE FACE [HRES]

The widths are those of a URW base face (Debian's fonts-urw-base35), in
thousandths of an em, by the program's code page (the encoding vector of the
PostScript prologue), 0 below the blank and where the face has no glyph. With
HRES the line is for a font of kind 8 (a scalable font whose size goes into
its select text): each width w becomes 720000000 / (HRES * w), rounded, the
value from which the font matching makes dots at any size (size * 1000 /
value). The authored descriptions ps.pdtxt and pcl300.pdtxt hold lines made
this way; run it again after changing the faces or the code page.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from psmetrics import afm, encoding  # noqa: E402


def runs(values):
    """The values as the description sources write them: N*x for a run."""
    out, i = [], 0
    while i < len(values):
        j = i
        while j < len(values) and values[j] == values[i]:
            j += 1
        out.append("%d*%d" % (j - i, values[i]) if j - i > 1 else str(values[i]))
        i = j
    return " ".join(out)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    folder, prologue, face = sys.argv[1:4]
    enc = encoding(prologue)
    by_name, _, _, _ = afm(os.path.join(folder, face + ".afm"))
    widths = []
    for c in range(256):
        g = by_name.get(enc[c]) if c >= 32 and enc[c] else None
        widths.append(g[0] if g else 0)
    if len(sys.argv) == 5:
        hres = int(sys.argv[4])
        widths = [int(720000000 / (hres * w) + 0.5) if w else 0 for w in widths]
    print("302 " + runs(widths))


if __name__ == "__main__":
    main()
