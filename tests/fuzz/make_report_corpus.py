#!/usr/bin/env python3
"""Writes the starting inputs of the report target (corpus/report): hand-made report
files of layouts 2, 4 and 6 with pages, form items, a table with titles,
columns and bands, fonts and a picture. Expressions are given as source text
(layouts below 5), so no compiled code is needed here.

Usage: make_report_corpus.py [FOLDER]"""
import os
import struct
import sys


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def text(s):
    b = s.encode("latin-1")
    return u16(len(b)) + b


def name(s, n):
    b = s.encode("latin-1")[:n]
    return b + b"\0" * (n - len(b))


def font(number, size, fname):
    return u16(number) + u16(0) + u16(size) + u16(289) + b"\0" * 12 + name(fname, 32) + b"\0\0"


def page6(mask):
    words = [1, 1, 20, 60, 22, 1, 60, 70, 3, 4, 2, 1, 1, 0]
    b = b"".join(u16(w) for w in words) + b"\0" * 4
    b += u16(3) + u16(8) + u16(1) + u16(0) + struct.pack("<dd", 11.0, 8.5)
    b += bytes([5, 0, 0]) + b"\0" * 9 + b"\0" * 9 + b"\0" * 21 + name("", 21)
    return b + u16(mask)


def item6(kind, top, bottom, area, more):
    r = kind.encode() + b"\0" * 5 + b"10" + b"\0" * 4
    r += u16(top) + u16(1) + u16(bottom) + u16(30) + bytes([5]) + b"\0" * 3 + name(area, 20) + b"\0" * 8
    return r + u16(0x8000 if more else 0)


def column6(cname, kind, first, last, mask):
    r = name(cname, 21) + bytes([kind]) + u16(0) + u16(0xFFFF) + u16(first) + u16(last) + b"\0\0"
    return r + u16(0) + u16(1) + b"\0\0" + bytes([5, 0]) + u16(0x4012) + u16(mask)


def band6(bname, mask):
    return name(bname, 21) + bytes([0, 0, 0, 1, 0, 0]) + u16(0) * 5 + u16(0xFFFF) + u16(0) + b"\0" + bytes([0, 5, 1]) + u16(mask)


def v6():
    b = u16(9) + b"Version 6" + bytes([2]) + b"\0" * 7 + u16(0xC000)
    b += page6(0xC000)
    b += b"\0" * 8 + u16(0x8000)
    b += item6("F", 1, 1, "\x12\x41", True) + text("QTY")
    b += item6("L", 2, 3, "1", True) + u16(2) + u16(13) + text("Name: NAME~x")
    b += item6("X", 4, 4, "", True) + u16(1) + u16(6) + text("fixed")
    b += item6("P", 5, 5, "Page *", False)
    b += u16(1) + bytes([5, 0, 0, 0]) + u16(0xFC00)
    b += text("Name   Qty") + text("----   ---")
    b += u16(0) + u16(1) + u16(1) + u16(0) + u16(1) + b"\0\0" + bytes([5, 5, 0]) + u16(0x9000)
    b += text("Head") + text("Foot")
    b += column6("NAME", 0, 0, 9, 0x4000) + column6("QTY", 0, 11, 16, 0x4000) + column6("", 1, 18, 22, 0x8000) + text("each")
    b += band6("NAME", 0xE000) + text("Subtotal") + u16(2) + b"\0\0\0" + bytes([5, 1]) + u16(0)
    b += band6("QTY", 0x4000) + u16(3) + b"\0\0\0" + bytes([5, 8]) + u16(0)
    b += band6("", 0xC000) + text("Total") + u16(2) + b"\0\0\0" + bytes([5, 1]) + u16(0)
    b += font(0, 100, "Courier") + font(5, 120, "Roman")
    b += u16(1) + text("logo.cgm") + u16(40) + u16(2) + u16(2)
    return b


def oldpage(mask):
    words = [1, 1, 20, 60, 22, 1, 60, 70, 3, 4, 2, 1, 1]
    b = u16(66) + u16(80) + b"".join(u16(w) for w in words) + u16(0) + u16(1) + b"\0" * 4
    b += bytes([5, 0, 1, 2]) + name("a", 9) + name("b", 9) + name("c", 21) + name("Lines", 21)
    return b + u16(mask)


def olditem(kind, align, top, bottom, area, more):
    r = kind.encode() + b"\0" * 6 + align.encode() + b"1" + b"\0" * 4
    r += bytes([top, 1, bottom, 30]) + b"\0" * 5 + name(area, 20) + b"\0" * 7
    return r + u16(0x8000 if more else 0)


def v2():
    b = u16(9) + b"Version 2" + bytes([1]) + b"\0" * 7 + u16(0xC000)
    b += oldpage(0xC000)
    b += b"\0" * 8 + u16(0x8000)
    b += olditem("F", "2", 1, 1, "\x0221000", True) + text("DAY")
    b += olditem("C", "1", 2, 2, "\x0010100", True) + text("1+2")
    b += olditem("L", "3", 3, 4, "", False) + u16(2) + u16(10) + text("ab   ") + text("cd")
    b += u16(1) + bytes([0, 0, 0, 0]) + u16(0x1C00)
    col = name("QTY", 20) + u16(0) + u16(3) + u16(1) + u16(0) + u16(5) + u16(0) + u16(2) + u16(2) + u16(0) * 2 + u16(0x990)
    b += col + u16(0x4000)
    b += name("x", 20) + u16(1) + u16(0) + u16(0xFFFF) + u16(7) + u16(9) + u16(0) * 2 + u16(1) + u16(0) * 3 + u16(0x8000) + text("t")
    b += name("QTY", 20) + bytes([0, 0, 0, 1, 0]) + u16(0) * 6 + u16(0xFFFF) + u16(0) * 3 + u16(0x8000) + text("lost")
    b += name("", 20) + bytes([0, 0, 0, 1, 0]) + u16(0) * 6 + u16(0xFFFF) + u16(0) * 3 + u16(0x4000)
    b += u16(1) + b"\0\0\0" + bytes([0, 3]) + u16(0)
    b += font(0, 100, "Courier")
    return b


def v4():
    b = u16(9) + b"Version 4" + b"\0" * 8 + u16(0x8000)
    b += oldpage(0x8000)
    b += b"\0" * 8 + u16(0x8000)
    b += item6("C", 1, 1, "\x10\x40", True) + text("2*(3+4)")
    b += item6("X", 2, 3, "", False) + u16(2) + u16(4) + text("abc~de")
    return b


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "report")
    os.makedirs(out, exist_ok=True)
    for fname, data in (("full6.dfr", v6()), ("old2.dfr", v2()), ("old4.dfr", v4()), ("version1.dfr", b"Version 1xx")):
        with open(os.path.join(out, fname), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
