#!/bin/sh
# Usage: run-cost.sh KELVA_RUN SOLVER [SECONDS [REPEATS]]
# What kelva-run costs and how promptly it stops a tree, with the tests'
# solver (SOLVER: tests/kelva-run-solver of the same build): a solver of
# one busy thread, of 4 threads, and one that leaves 8 busy processes, each
# run REPEATS times (default 3) under a CPU limit of SECONDS (default 10).
# For each it prints, from the run's record and the solver's own words:
#   - kelva-run's CPU time while it watched, as a share of one core over the
#     run's wall time: its whole CPU time (runner.cpu_seconds) less that of
#     a run of a command that ends at once (its start and end), and how
#     often it looked at the tree;
#   - how far past the limit the tree's CPU time was when TERM went out:
#     as kelva-run measured it (ended.limit_reached_at.cpu_seconds) and as
#     the tree's processes said on getting TERM (the sum of what each says
#     it used at its "term" or "end" line).
# Fails when kelva-run used 1% of a core or more while it watched, or the
# overshoot the processes said is more than one polling interval (100 ms)
# of CPU time for each busy thread.
set -eu
run=$1
solver=$2
seconds=${3:-10}
repeats=${4:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The limit for 17 nurses (weight 1) is ms * 0.000063 seconds.
ms=$(awk -v s="$seconds" 'BEGIN { printf "%d", s / 0.000063 + 0.5 }')

# field FILE EXPRESSION: a value of a run's record (a Python expression of j).
field() {
  python3 -c "import json, sys; j = json.load(open(sys.argv[1])); print($2)" "$1"
}

"$run" --nurses 17 --ms "$ms" --record "$dir/idle.json" -- "$solver" "$dir/idle.log" exit 0
base=$(field "$dir/idle.json" "j['runner']['cpu_seconds']")
limit=$(field "$dir/idle.json" "j['limit']['seconds']")
echo "limit ${limit} s of CPU time; kelva-run's own start and end: ${base} s of CPU time"

status=0
for solve in "busy 1" "threads 4 4" "workers 8 8"; do
  # shellcheck disable=SC2086 # the mode, its number, and the busy threads
  set -- $solve
  mode=$1
  threads=${3:-$2}
  args=$1
  [ "$mode" = busy ] || args="$1 $2"
  k=0
  while [ "$k" -lt "$repeats" ]; do
    k=$((k + 1))
    rm -f "$dir/log"
    rc=0
    # shellcheck disable=SC2086 # the solver's mode and its number
    "$run" --nurses 17 --ms "$ms" --record "$dir/run.json" -- "$solver" "$dir/log" $args 2>/dev/null || rc=$?
    [ "$rc" -eq 124 ] || { echo "$args: exit status $rc, expected 124"; status=1; continue; }
    said=$(awk '$1 == "term" || $1 == "end" { last[$2] = $3 } END { for (p in last) s += last[p]; print s / 1e6 }' "$dir/log")
    field "$dir/run.json" "' '.join(str(x) for x in (j['runner']['cpu_seconds'], j['runner']['looks'], j['wall_seconds'], j['ended']['limit_reached_at']['cpu_seconds']))" >"$dir/figures"
    read -r runner looks wall measured <"$dir/figures"
    awk -v args="$args" -v k="$k" -v runner="$runner" -v base="$base" -v looks="$looks" -v wall="$wall" \
      -v measured="$measured" -v said="$said" -v limit="$limit" -v threads="$threads" 'BEGIN {
        share = 100 * (runner - base) / wall
        printf "%-10s run %d: kelva-run %.3f s of CPU time in %.2f s (%.3f%% of a core), %d looks; TERM at %.1f ms past the limit as measured, %.1f ms as the tree said\n",
          args, k, runner - base, wall, share, looks, 1000 * (measured - limit), 1000 * (said - limit)
        bad = 0
        if (share >= 1) { print "  kelva-run used 1% of a core or more"; bad = 1 }
        if (said - limit > 0.1 * threads) { print "  more than one polling interval of each busy thread past the limit"; bad = 1 }
        if (said < limit) { print "  TERM before the limit"; bad = 1 }
        exit bad
      }' || status=1
  done
done
exit $status
