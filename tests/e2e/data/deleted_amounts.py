#!/usr/bin/env python3
"""A dBASE file of 5,000 amounts with deleted records, and its checks.

gen DBF        writes 5,000 records (ID N(6,0), AMT N(10,2)) to a dBASE III
               file, the same every time: ID is the record number; 118
               records carry the deleted mark ("*"), record 5 among them
               with AMT 238.5, which live records 2601 and 2637 hold too.
               Record 3 holds 4321.5, an amount no other record holds.
               Amounts repeat (a pool of about 900 values), are negative,
               fractions, exactly -1000, 5 or 1000 now and then, and blank
               (no amount) in every 97th record outside ids 100 to 400.
select DBF [+LIVE...] SQL...
               prints, for each SQL, one line of the ids, ascending and
               blank-separated, of the records that sqlite3 selects with
               "WHERE SQL" over t(id, amt, live) (NULL for a blank amount;
               live 0 for a deleted record unless "+id" names it).
changed DBF RECORDS LO HI ADD [LIVE...]
               checks record_read.py's listing RECORDS of the imported
               database against the file: every record's flags say deleted
               as the file does (ids LIVE made live), and its amount is the
               file's plus ADD when it is live and LO <= ID <= HI, else the
               file's. Prints "ok" or the first differences.
keys KEYS RECORDS
               checks keyfile_read.py's listing KEYS (read with "number")
               of the key on AMT against RECORDS: one key for each record,
               deleted or live, holding that record's amount. Prints "ok" or
               the first differences.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

COUNT = 5000
DELETED = 118


def rows():
    rng = random.Random(185)
    pool = [round(rng.uniform(-2500, 3200), rng.choice([0, 1, 2])) for _ in range(900)]
    pool += [-1000.0, 1000.0, 5.0, 0.5, -0.25]
    out = []
    for i in range(1, COUNT + 1):
        amt = rng.choice(pool)
        if i % 97 == 0 and not 100 <= i <= 400:
            amt = None
        out.append([i, amt, True])
    out[2][1] = 4321.5  # record 3
    out[4][1] = 238.5  # record 5
    out[2600][1] = 238.5
    out[2636][1] = 238.5
    for r in range(COUNT):
        if out[r][1] == 238.5 and r + 1 not in (5, 2601, 2637):
            out[r][1] = 238.25
    deleted = {5}
    while len(deleted) < DELETED:
        r = rng.randrange(6, COUNT + 1)
        if r not in (2601, 2637, 3):
            deleted.add(r)
    for r in deleted:
        out[r - 1][2] = False
    return out


def gen(path):
    body = b""
    for i, amt, live in rows():
        text = b" " * 10 if amt is None else ("%10.2f" % amt).encode()
        body += (b" " if live else b"*") + ("%6d" % i).encode() + text
    head = struct.pack("<B3BIHH20x", 3, 125, 1, 1, COUNT, 32 + 32 * 2 + 1, 1 + 6 + 10)
    for name, kind, width, dec in [(b"ID", b"N", 6, 0), (b"AMT", b"N", 10, 2)]:
        head += struct.pack("<11sc4xBB14x", name, kind, width, dec)
    with open(path, "wb") as f:
        f.write(head + b"\x0d" + body + b"\x1a")


def read_dbf(path):
    data = open(path, "rb").read()
    n, header, length = struct.unpack_from("<IHH", data, 4)
    out = []
    for r in range(n):
        rec = data[header + r * length: header + (r + 1) * length]
        amt = rec[7:17].decode().strip()
        out.append((int(rec[1:7]), float(amt) if amt else None, rec[0:1] != b"*"))
    return out


def select(path, wheres, live):
    with tempfile.TemporaryDirectory() as d:
        db = os.path.join(d, "t.db")
        inserts = "".join("INSERT INTO t VALUES(%d, %s, %d);" % (i, "NULL" if a is None else repr(a), 1 if ok or i in live else 0)
                          for i, a, ok in read_dbf(path))
        subprocess.run(["sqlite3", db], input="CREATE TABLE t(id INTEGER, amt REAL, live INTEGER);BEGIN;" + inserts +
                       "COMMIT;", text=True, check=True)
        for where in wheres:
            out = subprocess.run(["sqlite3", db, "SELECT id FROM t WHERE live AND (%s) ORDER BY id" % where],
                                 capture_output=True, text=True, check=True).stdout
            print(" ".join(out.split()))


# record_read.py prints: r, P, flags, L, the states, then "ID|AMT" ("-" empty).
def listing(path):
    recs = {}
    for line in open(path):
        parts = line.split()
        if len(parts) < 6 or parts[0] == "header":
            continue
        ident, amt = parts[5].split("|")
        recs[int(parts[0])] = (int(parts[2]), None if amt == "-" else float(amt), float(ident))
    return recs


def changed(path, records, lo, hi, add, live):
    problems = []
    recs = listing(records)
    if len(recs) != COUNT:
        problems.append("%d records listed" % len(recs))
    for i, amt, ok in read_dbf(path):
        ok = ok or i in live
        if i not in recs:
            problems.append("record %d not listed" % i)
            continue
        flags, got, ident = recs[i]
        want = amt
        if ok and lo <= i <= hi and amt is not None:
            want = amt + add
        if ident != i or ((flags & 0x80) != 0) == ok or (got is None) != (want is None) or \
                (got is not None and abs(got - want) > 1e-6):
            problems.append("record %d: flags %s amount %s, wanted %s %s" % (i, flags, got, "live" if ok else "deleted", want))
    print("ok" if not problems else "\n".join(problems[:20]))


def keys(keyfile, records):
    problems = []
    recs = listing(records)
    seen = {}
    for line in open(keyfile):
        value, position = line.split()
        seen.setdefault(int(position), []).append(None if value == "-" else float(value))
    for r, (flags, amt, ident) in recs.items():
        got = seen.pop(r, [])
        if len(got) != 1 or (got[0] is None) != (amt is None) or (amt is not None and abs(got[0] - amt) > 1e-6):
            problems.append("record %d (%s): keys %s, amount %s" % (r, "deleted" if flags & 0x80 else "live", got, amt))
    for r, got in seen.items():
        problems.append("keys %s at position %d of no record" % (got, r))
    print("ok" if not problems else "\n".join(problems[:20]))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "gen":
        gen(sys.argv[2])
    elif cmd == "select":
        args = sys.argv[3:]
        select(sys.argv[2], [a for a in args if not a.startswith("+")], {int(a[1:]) for a in args if a.startswith("+")})
    elif cmd == "changed":
        changed(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]),
                {int(x) for x in sys.argv[7:]})
    else:
        keys(sys.argv[2], sys.argv[3])
