#!/usr/bin/env bash
# Runs the re-flow benchmark (bench_wp_reformat, which times `fmt -w 65` and
# `par 65j1` on the same text in the same run, both sides by processor time:
# ours building the document and re-flowing it, a tool its whole process) and
# prints how long each re-flow takes against each tool (the median of five
# runs each, taken by turns, the machine being shared): a ratio below 1 is faster than the
# tool. Goals: left-aligned at most fmt's time, justified at most 0.7 of par's.
# A run whose lines differ from the kept digest reports an error, not a time.
# Each figure and ratio is shown with the load averages its runs ended at.
# Usage: bench/wp_reformat_peers.sh [build dir, default build-bench]
# (configure it with -DCMAKE_BUILD_TYPE=Release -DKORVE_BENCH=ON).
set -euo pipefail
build=${1:-build-bench}
exe=$build/bench/bench_wp_reformat
[ -x "$exe" ] || { echo "no $exe: build the target bench_wp_reformat" >&2; exit 1; }
for tool in fmt par; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/deps.sh --bench)" >&2; exit 1; }
done
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$exe" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
ms, load, errors = {}, {}, {}
for r in runs:
    name = r["run_name"].split("/")[0]
    if r.get("error_occurred"):
        errors[name] = r.get("error_message", "error")
    elif r.get("run_type") == "iteration":
        ms.setdefault(name, []).append(r["real_time"])
        load.setdefault(name, []).append(r.get("load1", -1))
ms = {k: sorted(v)[len(v) // 2] for k, v in ms.items()}
def loads(*names):
    v = sum((load[n] for n in names), [])
    return f"load {min(v):.1f}-{max(v):.1f}"
for name, t in sorted(ms.items()):
    print(f"{name:24} {t:9.1f} ms   {loads(name)}")
for name, e in sorted(errors.items()):
    print(f"{name:24} not counted: {e}")
for mine in ("BM_ReformatLeft", "BM_ReformatJustified"):
    for peer in ("BM_FmtSameText", "BM_ParSameText"):
        if mine in ms and peer in ms:
            print(f"{mine} / {peer}: {ms[mine] / ms[peer]:.2f} ({loads(mine, peer)})")
for mine, peer, limit in (("BM_ReformatLeft", "BM_FmtSameText", 1.0), ("BM_ReformatJustified", "BM_ParSameText", 0.7)):
    if mine in ms and peer in ms:
        ratio = ms[mine] / ms[peer]
        print(f"{mine}: goal at most {limit} x {peer}: {'met' if ratio <= limit else 'missed'} ({ratio:.2f}, {loads(mine, peer)})")
PY
