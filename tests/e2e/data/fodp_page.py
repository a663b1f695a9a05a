#!/usr/bin/env python3
"""Gives a presentation that LibreOffice made from a binary metafile pages of
the picture's own shape: every page keeps its width and takes the height
that the metafile's VDC extent gives that width. Then the PDF LibreOffice
writes from it holds the whole picture and nothing around it.

  fodp_page.py PICTURE.cgm IN.fodp OUT.fodp

Prints the page size it set (width and height in cm)."""
import re
import sys

from cgm_shapes import elements, signed, unsigned


def extent(path):
    """The picture's VDC extent (x1, y1, x2, y2), integer VDCs only."""
    vdc, integer = 16, 16
    for cls, eid, data in elements(open(path, "rb").read()):
        if (cls, eid) == (1, 4):
            integer = unsigned(data, 0, 16)[0]
        elif (cls, eid) == (3, 1):
            vdc = unsigned(data, 0, integer)[0]
        elif (cls, eid) == (2, 6):
            out, at = [], 0
            for _ in range(4):
                v, at = signed(data, at, vdc)
                out.append(v)
            return out
    raise SystemExit("no VDC extent in " + path)


def main(cgm, src, dst):
    x1, y1, x2, y2 = extent(cgm)
    w, h = abs(x2 - x1), abs(y2 - y1)
    if not w or not h:
        raise SystemExit("an empty extent")
    text = open(src, encoding="utf-8").read()
    sizes = []

    def page(m):
        width = float(m.group(1))
        height = width * h / w
        sizes.append((width, height))
        return 'fo:page-width="%scm" fo:page-height="%.3fcm"' % (m.group(1), height)

    text = re.sub(r'fo:page-width="([\d.]+)cm" fo:page-height="[\d.]+cm"', page, text)
    if not sizes:
        raise SystemExit("no page size in " + src)
    open(dst, "w", encoding="utf-8").write(text)
    print("%.3f %.3f" % sizes[-1])


if __name__ == "__main__":
    main(*sys.argv[1:4])
