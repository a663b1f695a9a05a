#!/usr/bin/env python3
"""Reads a selection file from its byte table, independently of the program:
    0   32-bit count of record positions (signed, little-endian)
    4   15 bytes: the database's name stem, zero-terminated
    19  9 bytes: the writer's name, zero-terminated
    28  36 bytes: the date of the last write as text, zero-terminated
    64  32-bit signed record positions, `count` of them
Prints: count, stem, creator, date, the positions and the file's length."""
import struct
import sys


def cstr(b):
    return b.split(b"\0", 1)[0].decode("latin-1")


def main(path):
    data = open(path, "rb").read()
    if len(data) < 64:
        print("short %d" % len(data))
        return 1
    (count,) = struct.unpack_from("<i", data, 0)
    print("count %d" % count)
    print("stem %s" % cstr(data[4:19]))
    print("creator %s" % cstr(data[19:28]))
    print("date %s" % cstr(data[28:64]))
    n = max(0, min(count, (len(data) - 64) // 4))
    positions = struct.unpack_from("<%di" % n, data, 64) if n else ()
    print("positions %s" % " ".join(str(p) for p in positions))
    print("length %d" % len(data))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
