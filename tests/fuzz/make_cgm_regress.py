#!/usr/bin/env python3
"""Writes the metafiles of shapes far larger than their picture, which once
overflowed the ellipse raster and stepped it billions of times, and their
stored inputs of the cgm fuzz target:
- ../e2e/data/huge_circle.cgm: 32-bit VDC, extent (0,0)-(1,1), a filled
  CIRCLE at (0,0) of radius 2^31 - 1;
- ../e2e/data/huge_dots32.cgm: the same picture with a dotted POLYLINE of
  width 2^31 - 1 across it;
- ../e2e/data/huge_dots16.cgm: 16-bit VDC, extent (0,0)-(1,1), a dotted
  POLYLINE of width 29,212.
regress/cgm/<name>-<size> holds each with the target's first byte in front
(0, 1, 2: 48, 320, 1,600 pixels wide at the picture's proportions; 5: 1,600
pixels at 5:8). Run: python3 make_cgm_regress.py  (from any folder).
Binary CGM: a 16-bit head (class << 12 | id << 5 | length), the parameters
big-endian, padded to an even length.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'common'))
from cgm_elements import elem, text  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))


def picture(bits, body):
    vdc = '>i' if bits == 32 else '>h'
    v = lambda *xs: b''.join(struct.pack(vdc, x) for x in xs)
    return (elem(0, 1, text('huge shapes')) + elem(1, 1, struct.pack('>h', 1)) + elem(1, 3, struct.pack('>h', 0)) +
            elem(0, 3, text('one')) + elem(3, 1, struct.pack('>h', bits)) + elem(2, 6, v(0, 0, 1, 1)) +
            elem(0, 4) + body(v) + elem(0, 5) + elem(0, 2))


def circle(v):
    # INTERIOR STYLE solid, FILL COLOUR 1, CIRCLE
    return elem(5, 22, struct.pack('>h', 1)) + elem(5, 23, b'\x01') + elem(4, 12, v(0, 0, 2**31 - 1))


def dots(width):
    # LINE TYPE 3 (dot), LINE WIDTH, POLYLINE corner to corner
    return lambda v: elem(5, 2, struct.pack('>h', 3)) + elem(5, 3, v(width)) + elem(4, 1, v(0, 0, 1, 1))


files = {
    'huge_circle': picture(32, circle),
    'huge_dots32': picture(32, dots(2**31 - 1)),
    'huge_dots16': picture(16, dots(29212)),
}
for name, data in files.items():
    with open(os.path.join(here, '..', 'e2e', 'data', name + '.cgm'), 'wb') as f:
        f.write(data)
    for first, size in ((0, '48'), (1, '320'), (2, '1600'), (5, '1600-screen-shape')):
        with open(os.path.join(here, 'regress', 'cgm', name.replace('_', '-') + '-' + size), 'wb') as f:
            f.write(bytes([first]) + data)
