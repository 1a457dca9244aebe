#!/bin/sh
# Usage: probe-tracking.sh BUILD MEMLOAD [ROUNDS [LOADS [CORE]]]
# How well the probe tracks the benchmark while the machine's speed
# changes. BUILD holds Benchmark_KELVA and kelva-calibrate (a release
# build), MEMLOAD is bench's kelva-memload. For each number of memory-heavy
# busy processes in LOADS (default "0 4 8 14"), each pinned to a processor
# of its own other than CORE (default 0), it takes ROUNDS (default 6)
# alternations of the probe (kelva-calibrate probe) and a full benchmark
# (Benchmark_KELVA), then the probe again, the two programs pinned to CORE.
# Prints a line per alternation, and per load: how far the benchmark time
# the probe predicts is from the benchmark's own, where the prediction is
# the probe's median times R, the median of the benchmark-to-probe ratios of
# the quiet rounds (load 0; for a quiet round, of the other quiet rounds):
# the share within 3%, the median and the worst error; from the probe just
# before the benchmark, and from the mean of the probes before and after.
# The first load must be 0. Each alternation takes a benchmark's time and
# about 2 s more.
set -eu
build=$1
memload=$2
rounds=${3:-6}
loads=${4:-"0 4 8 14"}
core=${5:-0}
cpus=$(nproc)
dir=$(mktemp -d)
pids=""
stoploads() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  for p in $pids; do wait "$p" 2>/dev/null || true; done
  pids=""
}
trap 'stoploads; rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM

# The benchmark's search time from its report: the 120-nurse allowance is
# ms * 310 * 0.000063 seconds, to the hundredth of a second.
benchms() {
  awk '/^120 nurses/ { printf "%d", $4 / (310 * 0.000063) + 0.5 }' "$1"
}
probems() { taskset -c "$core" "$build/kelva-calibrate" probe | awk '{ print $1 }'; }

echo "load round probe_before_ms benchmark_ms probe_after_ms"
for load in $loads; do
  k=0
  at=0
  while [ "$k" -lt "$load" ]; do
    at=$(((at + 1) % cpus))
    [ "$at" = "$core" ] && continue
    taskset -c "$at" "$memload" >/dev/null 2>&1 &
    pids="$pids $!"
    k=$((k + 1))
  done
  # The loads under way (their memory touched, the caches theirs) before the
  # first round.
  [ "$load" = 0 ] || sleep 3
  probems >/dev/null
  r=1
  while [ "$r" -le "$rounds" ]; do
    before=$(probems)
    taskset -c "$core" "$build/Benchmark_KELVA" >"$dir/report"
    ms=$(benchms "$dir/report")
    after=$(probems)
    echo "$load $r $before $ms $after" | tee -a "$dir/rows"
    r=$((r + 1))
  done
  stoploads
done

python3 - "$dir/rows" <<'PY'
import statistics, sys
rows = [tuple(map(int, line.split())) for line in open(sys.argv[1])]
quiet = [r for r in rows if r[0] == 0]
def ratio(r, around):
    probe = (r[2] + r[4]) / 2 if around else r[2]
    return r[3] / probe
for around in (False, True):
    print("from the probe %s:" % ("before and after (mean)" if around else "just before"))
    print("  load  rounds  within 3%  median error  worst error  benchmark ms  ratio range")
    for load in sorted({r[0] for r in rows}):
        errors = []
        for r in (x for x in rows if x[0] == load):
            others = [ratio(q, around) for q in quiet if q is not r]
            R = statistics.median(others) if others else ratio(r, around)
            probe = (r[2] + r[4]) / 2 if around else r[2]
            errors.append(R * probe / r[3] - 1)
        mine = [x for x in rows if x[0] == load]
        within = sum(abs(e) <= 0.03 for e in errors)
        worst = max(errors, key=abs)
        ratios = [ratio(x, around) for x in mine]
        print("  %4d  %6d  %4d/%-4d  %+11.1f%%  %+10.1f%%  %5d-%5d  %.1f-%.1f" % (
            load, len(errors), within, len(errors), 100 * statistics.median(errors),
            100 * worst, min(x[3] for x in mine), max(x[3] for x in mine),
            min(ratios), max(ratios)))
PY
