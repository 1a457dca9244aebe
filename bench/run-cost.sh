#!/bin/sh
# Usage: run-cost.sh KELVA_RUN SOLVER [SECONDS [REPEATS]]
# What kelva-run costs and how promptly it stops a tree, with the tests'
# solver (SOLVER: tests/kelva-run-solver of the same build), each case run
# REPEATS times (default 3):
#   - its own cost while it watches a tree of 1, 200 and 1,000 processes
#     (one busy, the others waiting), under a CPU limit of SECONDS (default
#     60, the allowance of a 30-nurse problem on a machine that solves in
#     24 s): its CPU time (runner.cpu_seconds) less that of a run of a command
#     that ends at once (its start and end), as a share of one core over the
#     run's wall time, and how often it looked;
#   - how far past the limit the tree's CPU time was when TERM went out, for
#     1, 4 and 16 busy threads and 16 busy processes under the same limit,
#     and for storms of 200 children of 5 ms and of 20 ms under a limit of
#     0.3 s: as kelva-run measured it (ended.limit_reached_at) and as the
#     tree's processes said (the sum of what each says it used at its last
#     line), and the tree's CPU time at the end.
# Fails when kelva-run used 1% of a core or more while it watched, or TERM
# went out before the limit.
set -eu
run=$1
solver=$2
seconds=${3:-60}
repeats=${4:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The limit for 17 nurses (weight 1) is ms * 0.000063 seconds.
msof() { awk -v s="$1" 'BEGIN { printf "%d", s / 0.000063 + 0.5 }'; }
ms=$(msof "$seconds")
stormms=$(msof 0.3)

# field FILE EXPRESSION: a value of a run's record (a Python expression of j).
field() {
  python3 -c "import json, sys; j = json.load(open(sys.argv[1])); print($2)" "$1"
}

"$run" --nurses 17 --ms "$ms" --record "$dir/idle.json" -- "$solver" "$dir/idle.log" exit 0
base=$(field "$dir/idle.json" "j['runner']['cpu_seconds']")
echo "kelva-run's own start and end: ${base} s of CPU time"
echo "tracking: $(field "$dir/idle.json" "j['tracking']")"

status=0
# case LIMIT_MS NAME MODE [N [MS]]: one case REPEATS times.
case_() {
  limitms=$1
  name=$2
  shift 2
  k=0
  while [ "$k" -lt "$repeats" ]; do
    k=$((k + 1))
    rm -f "$dir/log"
    rc=0
    "$run" --nurses 17 --ms "$limitms" --record "$dir/run.json" -- "$solver" "$dir/log" "$@" \
      2>/dev/null || rc=$?
    [ "$rc" -eq 124 ] || { echo "$name: exit status $rc, expected 124"; status=1; continue; }
    said=$(awk '{ last[$2] = $3 } END { for (p in last) s += last[p]; print s / 1e6 }' "$dir/log")
    field "$dir/run.json" "' '.join(str(x) for x in (j['runner']['cpu_seconds'], j['runner']['looks'], j['wall_seconds'], j['limit']['seconds'], j['ended']['limit_reached_at']['cpu_seconds'] if j['ended']['limit_reached_at'] else -1, j['cpu_seconds'], j['processes']))" \
      >"$dir/figures"
    read -r runner looks wall limit measured cpu processes <"$dir/figures"
    awk -v name="$name" -v k="$k" -v runner="$runner" -v base="$base" -v looks="$looks" \
      -v wall="$wall" -v measured="$measured" -v said="$said" -v limit="$limit" -v cpu="$cpu" \
      -v processes="$processes" 'BEGIN {
        share = 100 * (runner - base) / wall
        printf "%-28s run %d: kelva-run %.3f%% of a core (%.3f s in %.2f s, %d looks, %d processes); TERM at %.1f ms past the limit as measured, %.1f ms as the tree said; the tree %.3f s in all\n",
          name, k, share, runner - base, wall, looks, processes, 1000 * (measured - limit), 1000 * (said - limit), cpu
        bad = 0
        if (share >= 1 && name ~ /^cost/) { print "  kelva-run used 1% of a core or more"; bad = 1 }
        if (measured >= 0 && measured < limit) { print "  TERM before the limit"; bad = 1 }
        exit bad
      }' || status=1
  done
}

case_ "$ms" "cost, 1 process" crowd 1
case_ "$ms" "cost, 200 processes" crowd 200
case_ "$ms" "cost, 1000 processes" crowd 1000
case_ "$ms" "1 busy thread" busy
case_ "$ms" "4 busy threads" threads 4
case_ "$ms" "16 busy threads" threads 16
case_ "$ms" "16 busy processes" family 16
case_ "$stormms" "storm: 200 children of 5 ms" storm 200 5
case_ "$stormms" "storm: 200 children of 20 ms" storm 200 20
exit $status
