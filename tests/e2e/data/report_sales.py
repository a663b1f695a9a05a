#!/usr/bin/env python3
"""The sales records of the report runs and their check against sqlite3.

gen N CSV        writes N records (region, id, product, qty, price) in region
                 and id order: five upper-case regions, unique ids, qty 1..999,
                 prices with two decimals; the same N gives the same records.
check CSV PRT [summary]
                 imports CSV into sqlite3 (the command-line program) and checks
                 the printed report PRT: its rows equal the ordered SELECT in the
                 columns' formats (none with "summary"), and each group band and
                 the total band carry the eight summaries of qty and the sum of
                 price to the printed decimals. Prints "ok" or what differs.

Layout of the report (0-based columns): region 0-7, id 9-13, product 15-27,
qty 30-45 (3 decimals, right), price 48-59 (2 decimals, right); the band labels
lie in 20-29.
"""
import math
import subprocess
import sys
import tempfile
import os

REGIONS = ["CENTRAL", "EAST", "NORTH", "SOUTH", "WEST"]
PRODUCTS = ["bolt", "nut", "washer", "hinge", "bracket", "spring", "gasket", "valve"]
LABELS = ["Sum", "Average", "Maximum", "Minimum", "Deviation", "Squares", "Variance", "Count"]


def gen(n, path):
    lcg = 12345
    rows = []
    ids = list(range(1, n + 1))
    for i in ids:
        lcg = (lcg * 1103515245 + 12345) % 2147483648
        region = REGIONS[lcg % 5]
        lcg = (lcg * 1103515245 + 12345) % 2147483648
        product = PRODUCTS[lcg % len(PRODUCTS)]
        lcg = (lcg * 1103515245 + 12345) % 2147483648
        qty = lcg % 999 + 1
        lcg = (lcg * 1103515245 + 12345) % 2147483648
        cents = lcg % 99999 + 1
        rows.append((region, i, product, qty, "%d.%02d" % (cents // 100, cents % 100)))
    rows.sort(key=lambda r: (r[0], r[1]))
    with open(path, "w") as f:
        for r in rows:
            f.write("%s,%d,%s,%d,%s\n" % r)


def sql(db, query):
    out = subprocess.run(["sqlite3", "-separator", "|", db, query], capture_output=True, text=True, check=True).stdout
    return [line.split("|") for line in out.splitlines() if line]


def check(csv, prt, summary):
    problems = []
    with tempfile.TemporaryDirectory() as d:
        db = os.path.join(d, "t.db")
        subprocess.run(["sqlite3", db, "CREATE TABLE t(region TEXT, id INTEGER, product TEXT, qty INTEGER, price REAL);",
                        ".mode csv", ".import " + csv + " t"], check=True, capture_output=True)
        want_rows = sql(db, "SELECT region, id, product, qty, printf('%.2f', price) FROM t ORDER BY region, id")
        groups = sql(db, "SELECT region, SUM(qty), AVG(qty), MAX(qty), MIN(qty), SUM(qty*qty), COUNT(qty), "
                         "SUM(price) FROM t GROUP BY region ORDER BY region")
        total = sql(db, "SELECT 'all', SUM(qty), AVG(qty), MAX(qty), MIN(qty), SUM(qty*qty), COUNT(qty), "
                        "SUM(price) FROM t")
    with open(prt, "rb") as f:
        text = f.read().decode("latin-1")
    rows, bands = [], []
    for line in text.split("\r\n"):
        label = line[20:30].strip()
        if label in LABELS:
            if label == "Sum":
                bands.append({})
            bands[-1][label] = (line[30:46].strip(), line[48:60].strip())
        elif line[9:].strip():
            rows.append([line[0:8].strip(), line[9:14].strip(), line[15:28].strip(), line[30:46].strip(),
                         line[48:60].strip()])
    if summary:
        if rows:
            problems.append("summary printing printed %d rows" % len(rows))
    else:
        want = [[r[0], r[1], r[2], "%.3f" % float(r[3]), r[4]] for r in want_rows]
        if rows != want:
            bad = next((i for i in range(min(len(rows), len(want))) if rows[i] != want[i]), min(len(rows), len(want)))
            problems.append("rows differ at %d: %s against %s (%d rows, %d wanted)" % (
                bad, rows[bad] if bad < len(rows) else None, want[bad] if bad < len(want) else None, len(rows),
                len(want)))
    expected = groups + total
    if len(bands) != len(expected):
        problems.append("%d bands printed, %d wanted" % (len(bands), len(expected)))
    for got, g in zip(bands, expected):
        s, mean, mx, mn, sq, n, price = float(g[1]), float(g[2]), float(g[3]), float(g[4]), float(g[5]), int(g[6]), \
            float(g[7])
        var = (sq - s * s / n) / (n - 1)
        want = {"Sum": s, "Average": mean, "Maximum": mx, "Minimum": mn, "Deviation": math.sqrt(max(var, 0)),
                "Squares": sq, "Variance": var, "Count": n}
        for label, value in want.items():
            printed = got.get(label, ("", ""))[0]
            places = 0 if label == "Count" else 3
            try:
                ok = abs(float(printed) - value) <= 0.5 * 10 ** -places + 1e-9 and printed.count(".") == (places > 0)
            except ValueError:
                ok = False
            if not ok:
                problems.append("%s %s: printed %r, wanted %.*f" % (g[0], label, printed, places, value))
        printed = got.get("Sum", ("", ""))[1]
        if printed != "%.2f" % price:
            problems.append("%s price sum: printed %r, wanted %.2f" % (g[0], printed, price))
    print("ok" if not problems else "\n".join(problems[:20]))


if __name__ == "__main__":
    if sys.argv[1] == "gen":
        gen(int(sys.argv[2]), sys.argv[3])
    else:
        check(sys.argv[2], sys.argv[3], len(sys.argv) > 4 and sys.argv[4] == "summary")
