#!/usr/bin/env python3
"""Writes into FOLDER a bar chart as a binary metafile (bars.cgm) and two
damaged copies: half.cgm ends inside an element, overrun.cgm's last bar claims
more bytes than the file has. Binary CGM: a 16-bit head (class << 12 | id << 5
| length), big-endian parameters, padded to even. Run: chart_cgm.py FOLDER
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'common'))
from cgm_elements import elem, text  # noqa: E402


def v(*xs):
    return b''.join(struct.pack('>h', x) for x in xs)


def bar(colour, x0, y0, x1, y1):
    # FILL COLOUR (an index), RECTANGLE
    return elem(5, 23, bytes([colour])) + elem(4, 11, v(x0, y0, x1, y1))


body = elem(5, 22, struct.pack('>h', 1))  # INTERIOR STYLE solid
body += bar(12, 100, 100, 300, 700) + bar(10, 400, 100, 600, 500) + bar(9, 700, 100, 900, 850)
chart = (elem(0, 1, text('chart')) + elem(1, 1, struct.pack('>h', 1)) + elem(0, 3, text('bars')) +
         elem(2, 6, v(0, 0, 1000, 1000)) + elem(0, 4) + body + elem(0, 5) + elem(0, 2))
last = chart.rindex(elem(4, 11, v(700, 100, 900, 850)))
overrun = bytearray(chart[:last + 2])  # the last bar's head only, its length raised past the end
overrun[last:last + 2] = struct.pack('>H', 4 << 12 | 11 << 5 | 30)
out = sys.argv[1]
for name, data in (('bars.cgm', chart), ('half.cgm', chart[:len(chart) // 2]), ('overrun.cgm', bytes(overrun))):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
