#!/usr/bin/env python3
# Writes merge_rows.csv: a header and 1,001 records as Python's csv module
# writes them with every field quoted (CR LF line ends). The merge tests read
# it back and expect exactly these values.
import csv
import os

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "merge_rows.csv"), "w", newline="") as f:
    w = csv.writer(f, quoting=csv.QUOTE_ALL)
    w.writerow(["name", "title", "town"])
    for i in range(1001):
        w.writerow([f"Name {i}", f"T{i % 7}", f"Town, {i * 7}"])
