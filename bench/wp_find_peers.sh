#!/usr/bin/env bash
# Runs the find and replace benchmark (bench_wp_find, which times sed, grep
# and one wpDocReformat of the document in the same run) and prints each
# figure (the median of five runs, both sides by processor time, the machine
# being shared) with the goals:
# replace-all with pagination by hand at most sed's time, with automatic
# pagination at most sed's time plus one re-flow of the document, the find of
# the last occurrence (in the document without and with a page format) at
# most grep -c -F's time.
# Usage: bench/wp_find_peers.sh [build dir, default build-bench]
# (configure it with -DCMAKE_BUILD_TYPE=Release -DKORVE_BENCH=ON and build
# the targets bench_wp_find and korve_resources).
set -euo pipefail
build=${1:-build-bench}
exe=$build/bench/bench_wp_find
[ -x "$exe" ] || { echo "no $exe: build the target bench_wp_find" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$exe" --benchmark_repetitions=5 --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
ms, errors = {}, {}
for r in runs:
    name = r["run_name"].split("/")[0]
    if r.get("error_occurred"):
        errors[name] = r.get("error_message", "error")
    elif r.get("run_type") == "iteration":
        ms.setdefault(name, []).append(r["real_time"])
ms = {k: sorted(v)[len(v) // 2] for k, v in ms.items()}
for name, t in sorted(ms.items()):
    print(f"{name:28} {t:9.1f} ms")
for name, e in sorted(errors.items()):
    print(f"{name:28} not counted: {e}")
def goal(mine, limit, text):
    if mine in ms:
        print(f"{mine}: {ms[mine]:.1f} ms, goal {text} {limit:.1f} ms: {'met' if ms[mine] <= limit else 'missed'}")
if "BM_SedEqual" in ms and "BM_SedLonger" in ms:
    goal("BM_ReplaceEqualByHand", ms["BM_SedEqual"], "sed")
    goal("BM_ReplaceLongerByHand", ms["BM_SedLonger"], "sed")
    if "BM_DocReformat" in ms:
        goal("BM_ReplaceEqualPaginating", ms["BM_SedEqual"] + ms["BM_DocReformat"], "sed + re-flow")
        goal("BM_ReplaceLongerPaginating", ms["BM_SedLonger"] + ms["BM_DocReformat"], "sed + re-flow")
if "BM_FindLast" in ms and "BM_GrepCount" in ms:
    goal("BM_FindLast", ms["BM_GrepCount"], "grep -c -F")
    if "BM_FindLastPaged" in ms:
        goal("BM_FindLastPaged", ms["BM_GrepCount"], "grep -c -F")
PY
