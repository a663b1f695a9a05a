#!/usr/bin/env python3
"""A dBASE file of amounts with blanks, for the runs over kit copies, and its checks.

gen N DBF       writes N records (ID N(6,0), AMT N(10,2)) to a dBASE III file:
                ID counts from 1; AMT is 209.00 in the first record, then
                blanks in about one record of ten, 0 in about one of sixteen,
                else a multiple of 0.5 from -300 to 299.5 (negatives, .5
                fractions and many repeats). The same N gives the same file.
select DBF SQL  prints the IDs (one a line, ascending) that sqlite3 selects
                with "WHERE SQL" over the file loaded into t(id, amt) with
                NULL for a blank AMT.
order DBF CSV   checks an export "ID,AMT" of the records in the order of a key
                on AMT: every record once, the blank ones first, then the
                amounts in numeric order, equal amounts (blank ones too) in
                record order. Prints "ok", or what differs.
"""
import os
import struct
import subprocess
import sys
import tempfile


def amounts(n):
    lcg = 184
    out = []
    for i in range(1, n + 1):
        lcg = (lcg * 1103515245 + 12345) % 2147483648
        r = lcg % 100
        if i == 1:
            out.append(209.0)
        elif r < 10:
            out.append(None)
        elif r < 16:
            out.append(0.0)
        else:
            out.append(((lcg // 128) % 1200 - 600) / 2.0)
    return out


def gen(n, path):
    recs = b""
    for i, amt in enumerate(amounts(n), 1):
        text = b" " * 10 if amt is None else ("%10.2f" % amt).encode()
        recs += b" " + ("%6d" % i).encode() + text
    fields = [(b"ID", b"N", 6, 0), (b"AMT", b"N", 10, 2)]
    head = struct.pack("<B3BIHH20x", 3, 126, 12, 16, n, 32 + 32 * len(fields) + 1, 1 + 6 + 10)
    for name, kind, width, dec in fields:
        head += struct.pack("<11sc4xBB14x", name, kind, width, dec)
    with open(path, "wb") as f:
        f.write(head + b"\x0d" + recs + b"\x1a")


def read_dbf(path):
    data = open(path, "rb").read()
    n, header, length = struct.unpack_from("<IHH", data, 4)
    rows = []
    for r in range(n):
        rec = data[header + r * length: header + (r + 1) * length]
        amt = rec[7:17].decode().strip()
        rows.append((int(rec[1:7]), float(amt) if amt else None))
    return rows


def select(dbf, where):
    rows = read_dbf(dbf)
    with tempfile.TemporaryDirectory() as d:
        db = os.path.join(d, "t.db")
        sql = "CREATE TABLE t(id INTEGER, amt REAL);BEGIN;" + "".join(
            "INSERT INTO t VALUES(%d, %s);" % (i, "NULL" if a is None else repr(a)) for i, a in rows) + "COMMIT;"
        subprocess.run(["sqlite3", db], input=sql, text=True, check=True)
        out = subprocess.run(["sqlite3", db, "SELECT id FROM t WHERE %s ORDER BY id" % where], capture_output=True,
                             text=True, check=True).stdout
    sys.stdout.write(out)


def order(dbf, csv):
    rows = read_dbf(dbf)
    # Record order is ID order: the import keeps the file's order.
    want = sorted(rows, key=lambda r: (r[1] is not None, r[1] if r[1] is not None else 0, r[0]))
    got = []
    for line in open(csv, encoding="utf-8").read().splitlines():
        if not line.strip():
            continue
        parts = line.split(",")
        amt = parts[1].strip().strip('"') if len(parts) > 1 else ""
        got.append((int(float(parts[0])), float(amt) if amt else None))
    if len(got) != len(want):
        print("count %d, want %d" % (len(got), len(want)))
        return
    for k, (g, w) in enumerate(zip(got, want)):
        if g[0] != w[0] or g[1] != w[1]:
            print("place %d: ID %d AMT %r, want ID %d AMT %r" % (k + 1, g[0], g[1], w[0], w[1]))
            return
    print("ok")


if __name__ == "__main__":
    if sys.argv[1] == "gen":
        gen(int(sys.argv[2]), sys.argv[3])
    elif sys.argv[1] == "select":
        select(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "order":
        order(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + sys.argv[1])
