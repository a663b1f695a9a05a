#!/usr/bin/env python3
"""Walks a report file of layout "Version 6" from the layout tables alone
(not from the program's reader) and prints one line per record kind with
its count, then "end". Exits 1 with a reason when the file breaks the
layout: a record or text cut short, a pointer field of an item record that
is not zero, or bytes left after the picture block.

Usage: rpwalk.py FILE"""
import struct
import sys
from collections import Counter


class Walk:
    def __init__(self, data):
        self.d = data
        self.p = 0
        self.seen = Counter()

    def take(self, n, what):
        if self.p + n > len(self.d):
            raise ValueError("cut short in " + what)
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u16(self, what):
        return struct.unpack("<H", self.take(2, what))[0]

    def rec(self, n, what, mask=True):
        b = self.take(n, what)
        self.seen[what] += 1
        return b, (self.u16(what + " mask") if mask else None)

    def text(self, what):
        n = self.u16(what + " length")
        if n >= 0x8000:
            raise ValueError("negative length in " + what)
        self.seen["text"] += 1
        return self.take(n, what)

    def items(self):
        _, m = self.rec(8, "item head")
        more = m & 0x8000
        while more:
            r, m = self.rec(52, "item")
            kind = chr(r[0])
            if kind in "FCL" and r[28:32] != b"\0\0\0\0":
                raise ValueError("pointer bytes of an item are not zero")
            if kind == "X" and r[24:28] != b"\0\0\0\0":
                raise ValueError("pointer bytes of an X item are not zero")
            if kind in "FC":
                self.text("item text")
            elif kind in "LX":
                count = self.u16("line count")
                top, bottom = struct.unpack("<hxxh", r[12:18])
                if count != bottom - top + 1:
                    raise ValueError("line count is not the item's height")
                width = self.u16("width")
                t = self.text("lines")
                if width != len(t) + 1:
                    raise ValueError("width is not the text's length plus 1")
            more = m & 0x8000

    def bands(self, what):
        more = True
        while more:
            _, m = self.rec(45, what)
            if m & 0x8000:
                self.text("band text")
            if m & 0x4000:
                im = 0x8000
                while im & 0x8000:
                    _, im = self.rec(7, "band item")
            more = m & 0x2000

    def table(self):
        _, m = self.rec(6, "table")
        if m & 0x8000:
            self.text("heading 1")
        if m & 0x4000:
            self.text("heading 2")
        if m & 0x2000:
            _, tm = self.rec(15, "titles")
            # present texts: heading 1, footing 1, heading 2, footing 2, heading 3, footing 3
            for i in range(3):
                if tm & (0x8000 >> i):
                    self.text("heading")
                if tm & (0x1000 >> i):
                    self.text("footing")
        if m & 0x1000:
            more = True
            while more:
                _, cm = self.rec(42, "column")
                if cm & 0x8000:
                    self.text("column text")
                more = cm & 0x4000
        if m & 0x0800:
            self.bands("group band")
        if m & 0x0400:
            self.bands("total band")

    def run(self):
        if self.u16("version count") != 9 or self.take(9, "version") != b"Version 6":
            raise ValueError("no Version 6 header")
        root, m = self.rec(8, "root")
        if root[1:] != b"\0" * 7:
            raise ValueError("root zero bytes are not zero")
        if m & 0x8000:
            _, pm = self.rec(119, "page setup")
            if pm & 0x2000:
                raise ValueError("page setup mask bit 13 set")
            if pm & 0x8000:
                self.items()
            if pm & 0x4000:
                self.table()
        if m & 0x4000:
            for _ in range(root[0]):
                self.rec(54, "font", mask=False)
        if self.p == len(self.d):
            return
        flag = self.u16("picture flag")
        self.seen["picture block"] += 1
        if flag:
            self.text("picture name")
            self.take(6, "picture place")
        if self.p != len(self.d):
            raise ValueError("bytes after the picture block")


def main():
    w = Walk(open(sys.argv[1], "rb").read())
    try:
        w.run()
    except ValueError as e:
        print("bad: %s at %d" % (e, w.p))
        return 1
    for k in sorted(w.seen):
        print("%s %d" % (k, w.seen[k]))
    print("end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
