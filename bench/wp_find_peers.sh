#!/usr/bin/env bash
# Runs the find and replace benchmark (bench_wp_find, which times sed, grep
# and one wpDocReformat of the document in the same run) and prints each
# figure (the median of five rounds, both sides by processor time, the
# machine being shared) with the goals:
# replace-all at most sed's time, with pagination by hand and with automatic
# pagination (one re-flow of the document is shown beside them), the find of
# the last occurrence (in the document without and with a page format) at
# most grep -c -F's time. Each figure is shown with the load average its
# runs ended at. A round is one whole run (every case once) and each find
# run alone (with grep), by turns, each process held to one processor core
# (taskset, when it is there; KORVE_BENCH_CORE names the core, default 1), so
# that the alone and the whole figures meet the same core and caches: a case
# sets up what it times itself, so the two should agree within 10 %.
# Usage: bench/wp_find_peers.sh [build dir, default build-bench]
# (configure it with -DCMAKE_BUILD_TYPE=Release -DKORVE_BENCH=ON and build
# the targets bench_wp_find and korve_resources).
set -euo pipefail
build=${1:-build-bench}
exe=$build/bench/bench_wp_find
[ -x "$exe" ] || { echo "no $exe: build the target bench_wp_find" >&2; exit 1; }
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${KORVE_BENCH_CORE:-1}")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for round in 1 2 3 4 5; do
  "${pin[@]}" "$exe" --benchmark_format=json >"$out/whole.$round"
  for case in BM_FindLast BM_FindLastPaged; do
    "${pin[@]}" "$exe" --benchmark_format=json --benchmark_filter="^($case|BM_GrepCount)/" >"$out/$case.$round"
  done
done
python3 - "$out" <<'PY'
import glob, json, os, sys
def medians(paths):
    ms, load, errors = {}, {}, {}
    for path in paths:
        for r in json.load(open(path))["benchmarks"]:
            name = r["run_name"].split("/")[0]
            if r.get("error_occurred"):
                errors[name] = r.get("error_message", "error")
            elif r.get("run_type") == "iteration":
                ms.setdefault(name, []).append(r["real_time"])
                load.setdefault(name, []).append(r.get("load1", -1))
    return {k: sorted(v)[len(v) // 2] for k, v in ms.items()}, load, errors
def loads(v):
    return f"load {min(v):.1f}-{max(v):.1f}"
d = sys.argv[1]
ms, load, errors = medians(sorted(glob.glob(os.path.join(d, "whole.*"))))
for name, t in sorted(ms.items()):
    print(f"{name:28} {t:9.1f} ms   {loads(load[name])}")
for name, e in sorted(errors.items()):
    print(f"{name:28} not counted: {e}")
def goal(mine, limit, text, peers):
    if mine in ms:
        l = loads(load[mine] + sum((load[p] for p in peers), []))
        print(f"{mine}: {ms[mine]:.1f} ms, goal {text} {limit:.1f} ms: {'met' if ms[mine] <= limit else 'missed'} ({ms[mine] / limit:.2f}, {l})")
if "BM_SedEqual" in ms and "BM_SedLonger" in ms:
    goal("BM_ReplaceEqualByHand", ms["BM_SedEqual"], "sed", ["BM_SedEqual"])
    goal("BM_ReplaceLongerByHand", ms["BM_SedLonger"], "sed", ["BM_SedLonger"])
    goal("BM_ReplaceEqualPaginating", ms["BM_SedEqual"], "sed", ["BM_SedEqual"])
    goal("BM_ReplaceLongerPaginating", ms["BM_SedLonger"], "sed", ["BM_SedLonger"])
for case in ("BM_FindLast", "BM_FindLastPaged"):
    if case in ms and "BM_GrepCount" in ms:
        goal(case, ms["BM_GrepCount"], "grep -c -F", ["BM_GrepCount"])
    alone, aload, aerr = medians(sorted(glob.glob(os.path.join(d, case + ".*"))))
    if case in aerr:
        print(f"{case} alone: not counted: {aerr[case]}")
    elif case in alone and case in ms and "BM_GrepCount" in alone:
        print(f"{case} alone: {alone[case]:.1f} ms ({alone[case] / alone['BM_GrepCount']:.2f} x grep, "
              f"{loads(aload[case] + aload['BM_GrepCount'])}); in the whole run {ms[case]:.1f} ms: "
              f"{100 * (alone[case] - ms[case]) / ms[case]:+.0f} %")
PY
