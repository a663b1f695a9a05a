#!/usr/bin/env bash
# Runs the re-flow benchmark (bench_wp_reformat, which times `fmt -w 65` and
# `par 65j1` on the same text in the same run, both sides by processor time:
# ours building the document and re-flowing it, a tool its whole process) and
# prints how long each re-flow takes against each tool (the best of five runs
# each, the machine being shared): a ratio below 1 is faster than the tool.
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
"$exe" --benchmark_repetitions=5 --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
ms = {}
for r in runs:
    if r.get("run_type") == "iteration" and "error_occurred" not in r:
        name = r["run_name"].split("/")[0]
        ms[name] = min(ms.get(name, r["real_time"]), r["real_time"])
for name, t in sorted(ms.items()):
    print(f"{name:24} {t:9.1f} ms")
for mine in ("BM_ReformatLeft", "BM_ReformatJustified"):
    for peer in ("BM_FmtSameText", "BM_ParSameText"):
        if mine in ms and peer in ms:
            print(f"{mine} / {peer}: {ms[mine] / ms[peer]:.2f}")
PY
