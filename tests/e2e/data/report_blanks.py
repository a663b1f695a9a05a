#!/usr/bin/env python3
"""A dBASE file with blank amounts for the report runs, and its check.

gen N DBF [mark]
               writes N records (NAME C(8), QTY N(10,2)) to a dBASE III file;
               every seventh QTY is blanks (a missing amount); the same N
               gives the same records. With "mark" a third field MARK N(4,0),
               blank in every record, follows.
select DBF SQL prints the record numbers (1-based, in file order) of the
               records that sqlite3 selects with "WHERE SQL" over the file
               loaded with NULL for a blank QTY (a table t(name, qty)).
check DBF PRT  reads DBF back field by field, loads it into sqlite3 (the
               command-line program) with NULL for a blank QTY, and checks the
               printed report PRT: one row per record in file order, its name
               in columns 0-7 and its qty in 30-45 (3 decimals), nothing at all
               there for a blank one; the total band's Sum, Average and Count
               of qty (labels in 20-29) equal sqlite3's SUM, AVG and COUNT,
               which leave NULLs out. Prints "ok" or what differs.
"""
import os
import struct
import subprocess
import sys
import tempfile

LABELS = ["Sum", "Average", "Count"]


def gen(n, path, mark=False):
    lcg = 4242
    recs = b""
    for i in range(1, n + 1):
        lcg = (lcg * 1103515245 + 12345) % 2147483648
        name = ("N%04d" % i).ljust(8).encode()
        qty = b" " * 10 if i % 7 == 3 else ("%10.2f" % ((lcg % 200000) / 100.0 - 300)).encode()
        recs += b" " + name + qty + (b" " * 4 if mark else b"")
    fields = [(b"NAME", b"C", 8, 0), (b"QTY", b"N", 10, 2)] + ([(b"MARK", b"N", 4, 0)] if mark else [])
    head = struct.pack("<B3BIHH20x", 3, 126, 12, 16, n, 32 + 32 * len(fields) + 1, 1 + 8 + 10 + (4 if mark else 0))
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
        qty = rec[9:19].decode().strip()
        rows.append((rec[1:9].decode().strip(), qty if qty else None))
    return rows


def sqlite(rows, query):
    with tempfile.TemporaryDirectory() as d:
        db = os.path.join(d, "t.db")
        inserts = "".join("INSERT INTO t(rowid, name, qty) VALUES(%d, '%s', %s);" % (i + 1, name, qty if qty else "NULL")
                          for i, (name, qty) in enumerate(rows))
        subprocess.run(["sqlite3", db, "CREATE TABLE t(name TEXT, qty REAL);" + inserts], check=True)
        return subprocess.run(["sqlite3", "-separator", "|", db, query], capture_output=True, text=True,
                              check=True).stdout


def select(dbf, where):
    out = sqlite(read_dbf(dbf), "SELECT rowid FROM t WHERE %s ORDER BY rowid" % where)
    print(" ".join(out.split()))


def check(dbf, prt):
    problems = []
    rows = read_dbf(dbf)
    out = sqlite(rows, "SELECT SUM(qty), AVG(qty), COUNT(qty) FROM t").strip().split("|")
    want = {"Sum": float(out[0]), "Average": float(out[1]), "Count": int(out[2])}
    with open(prt, "rb") as f:
        text = f.read().decode("latin-1")
    printed, band = [], {}
    for line in text.split("\r\n"):
        label = line[20:30].strip()
        if label in LABELS:
            band[label] = line[30:46].strip()
        elif line.strip():
            printed.append((line[0:8].strip(), line[30:46].strip(), line[8:30].strip() + line[46:].strip()))
    if len(printed) != len(rows):
        problems.append("%d rows printed, %d records" % (len(printed), len(rows)))
    for (name, qty), (pname, pqty, rest) in zip(rows, printed):
        wanted = "" if qty is None else "%.3f" % float(qty)
        if (pname, pqty, rest) != (name, wanted, ""):
            problems.append("record %s: printed %r %r %r, wanted %r" % (name, pname, pqty, rest, wanted))
    for label, value in want.items():
        places = 0 if label == "Count" else 3
        got = band.get(label, "")
        try:
            ok = abs(float(got) - value) <= 0.5 * 10 ** -places + 1e-9
        except ValueError:
            ok = False
        if not ok:
            problems.append("total %s: printed %r, wanted %.*f" % (label, got, places, value))
    print("ok" if not problems else "\n".join(problems[:20]))


if __name__ == "__main__":
    if sys.argv[1] == "gen":
        gen(int(sys.argv[2]), sys.argv[3], len(sys.argv) > 4 and sys.argv[4] == "mark")
    elif sys.argv[1] == "select":
        select(sys.argv[2], sys.argv[3])
    else:
        check(sys.argv[2], sys.argv[3])
