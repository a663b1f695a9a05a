#!/usr/bin/env python3
"""Lists the drawn shapes of a binary metafile (ISO 8632-3), one a line, for
the graph tests to read as an outside decoder would:

  rect COLOUR X1 Y1 X2 Y2        a rectangle, with the fill colour in force
  poly COLOUR N X1 Y1 ...        a polygon (filled area)
  line COLOUR N X1 Y1 ...        a polyline, with the line colour in force
  text X Y STRING                a text element

Colours are colour indexes (indexed colour selection) or rrggbb (direct).
Only what the tests need is understood: integer VDCs of 16 or 32 bits,
integers and indexes of 8, 16 or 32 bits, direct colour of 8 or 16 bits."""
import struct
import sys


def elements(d):
    i = 0
    while i + 2 <= len(d):
        (h,) = struct.unpack(">H", d[i:i + 2])
        i += 2
        cls, eid, n = h >> 12, (h >> 5) & 0x7F, h & 31
        if n == 31:
            data = b""
            while True:
                (w,) = struct.unpack(">H", d[i:i + 2])
                i += 2
                m = w & 0x7FFF
                data += d[i:i + m]
                i += m + (m & 1)
                if not w >> 15:
                    break
        else:
            data = d[i:i + n]
            i += n + (n & 1)
        yield cls, eid, data


def signed(data, at, bits):
    fmt = {8: ">b", 16: ">h", 32: ">i"}[bits]
    return struct.unpack(fmt, data[at:at + bits // 8])[0], at + bits // 8


def unsigned(data, at, bits):
    fmt = {8: ">B", 16: ">H", 32: ">I"}[bits]
    return struct.unpack(fmt, data[at:at + bits // 8])[0], at + bits // 8


def main(path):
    d = open(path, "rb").read()
    vdc, integer, index, direct, indexed = 16, 16, 8, 8, True
    fill = line = "1"

    def points(data):
        out, at = [], 0
        while at + 2 * vdc // 8 <= len(data):
            x, at = signed(data, at, vdc)
            y, at = signed(data, at, vdc)
            out += [x, y]
        return out

    def colour(data):
        if indexed:
            return str(unsigned(data, 0, index)[0])
        at, rgb = 0, []
        for _ in range(3):
            v, at = unsigned(data, at, direct)
            rgb.append(v >> (direct - 8))
        return "%02x%02x%02x" % tuple(rgb)

    for cls, eid, data in elements(d):
        if (cls, eid) == (1, 4):
            integer = unsigned(data, 0, 16)[0]
        elif (cls, eid) == (1, 7):
            direct = unsigned(data, 0, integer)[0]
        elif (cls, eid) == (1, 8):
            index = unsigned(data, 0, integer)[0]
        elif (cls, eid) == (2, 2):
            indexed = unsigned(data, 0, 16)[0] == 0
        elif (cls, eid) == (3, 1):
            vdc = unsigned(data, 0, integer)[0]
        elif (cls, eid) == (5, 23):
            fill = colour(data)
        elif (cls, eid) == (5, 4):
            line = colour(data)
        elif (cls, eid) == (4, 11):
            print("rect", fill, *points(data))
        elif (cls, eid) == (4, 7):
            p = points(data)
            print("poly", fill, len(p) // 2, *p)
        elif (cls, eid) == (4, 1):
            p = points(data)
            print("line", line, len(p) // 2, *p)
        elif (cls, eid) == (4, 4):
            x, at = signed(data, 0, vdc)
            y, at = signed(data, at, vdc)
            at += 2  # the final flag
            n = data[at]
            print("text", x, y, data[at + 1:at + 1 + n].decode("cp1252"))


if __name__ == "__main__":
    main(sys.argv[1])
