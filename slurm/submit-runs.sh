#!/bin/sh
# Usage: submit-runs.sh --log FILE --tasks FILE --runs DIR [--partition P]
#                       [--grace SECONDS] [--margin SECONDS] [--run PROGRAM]
#                       [--print]
# Submits the competition's runs as one Slurm job array of solve.sbatch, a
# task a line of the tasks file ("NURSES COMMAND [ARG]..."), each run under
# kelva-run for the allowance of the node it lands on (its newest valid
# calibration in the fleet's log FILE), its record DIR/JOB-TASK.json.
# Slurm's own time limit (--time) is set above any run's: the longest limit
# any calibration in the log gives any task, plus the grace, plus a margin
# (default 60 s: Slurm acts on its limits up to half a minute late, and
# counts in whole minutes), so that Slurm never ends a run that kelva-run
# would have ended itself. The grace must end before Slurm's KillWait does
# (scontrol show config): a grace that Slurm would cut, killing kelva-run
# before it writes the run's record, is refused. --print prints the sbatch
# command instead of running it. Prints the job's id.
set -u
me=$(basename "$0")
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: $me --log FILE --tasks FILE --runs DIR [--partition P] [--grace S] [--margin S] [--run PROGRAM] [--print]"
log=
tasks=
runs=
partition=
grace=5
margin=60
run=kelva-run
print=
value() {
  case ${2-} in
    '' | -*) echo "$me: $1 needs a value" >&2; echo "$usage" >&2; exit 2 ;;
  esac
}
whole() {
  case $2 in
    '' | *[!0-9]*) echo "$me: $1: not a whole number of seconds: '$2'" >&2; exit 2 ;;
  esac
}
while [ $# -gt 0 ]; do
  case $1 in
    --log) value "$1" "${2-}"; log=$2; shift 2 ;;
    --tasks) value "$1" "${2-}"; tasks=$2; shift 2 ;;
    --runs) value "$1" "${2-}"; runs=$2; shift 2 ;;
    --partition) value "$1" "${2-}"; partition=$2; shift 2 ;;
    --grace) value "$1" "${2-}"; whole "$1" "$2"; grace=$2; shift 2 ;;
    --margin) value "$1" "${2-}"; whole "$1" "$2"; margin=$2; shift 2 ;;
    --run) value "$1" "${2-}"; run=$2; shift 2 ;;
    --print) print=1; shift ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "$me: unknown argument '$1'" >&2; echo "$usage" >&2; exit 2 ;;
  esac
done
for need in log tasks runs; do
  eval "given=\$$need"
  [ -n "$given" ] || { echo "$me: --$need is needed" >&2; echo "$usage" >&2; exit 2; }
done
absolute() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
log=$(absolute "$log")
tasks=$(absolute "$tasks")
runs=$(absolute "$runs")
[ -r "$log" ] || { echo "$me: cannot read the log $log" >&2; exit 1; }
[ -r "$tasks" ] || { echo "$me: cannot read the tasks $tasks" >&2; exit 1; }
mkdir -p "$runs" || exit 1
count=$(grep -c '[^[:space:]]' "$tasks")
[ "$count" -gt 0 ] || { echo "$me: no tasks in $tasks" >&2; exit 1; }

# The longest limit: the largest weight (3N - 50) of any task times the
# largest median of any valid calibration, times 0.000063 s, as the report
# reckons it.
weight=$(awk 'NF { w = 3 * $1 - 50; if (w > most) most = w } END { print most + 0 }' "$tasks")
median=$(grep '"valid":true' "$log" | grep -o '"median_ms":[0-9]*' | cut -d: -f2 | sort -n | tail -n 1)
[ -n "$median" ] || { echo "$me: no valid calibration in $log" >&2; exit 1; }
limit=$(awk -v w="$weight" -v m="$median" 'BEGIN { printf "%.3f", w * (m * 0.000063) }')
minutes=$(awk -v l="$limit" -v g="$grace" -v s="$margin" 'BEGIN { t = l + g + s; m = int(t / 60); if (m * 60 < t) m++; print m }')

# Slurm's KillWait: the seconds between its TERM and its KILL, at a time
# limit or a cancel. kelva-run's grace and the writing of its record must
# fit in it.
killwait=$(scontrol show config | awk '$1 == "KillWait" { print $3 }')
case $killwait in
  '' | *[!0-9]*) echo "$me: cannot read KillWait from scontrol show config" >&2; exit 1 ;;
esac
if [ "$grace" -ge "$killwait" ]; then
  echo "$me: a grace of $grace s is not shorter than Slurm's KillWait ($killwait s): Slurm would kill kelva-run before it writes the run's record; give --grace $((killwait > 2 ? killwait - 2 : 0)) or less" >&2
  exit 2
fi

set -- sbatch --parsable --array="0-$((count - 1))" --time="$minutes" \
  ${partition:+--partition="$partition"} --output="$runs/%A-%a.out" \
  --export="ALL,KELVA_TASKS=$tasks,KELVA_LOG=$log,KELVA_RUNS=$runs,KELVA_GRACE=$grace,KELVA_RUN=$run" \
  "$here/solve.sbatch"
echo "$me: $count tasks, the longest limit $limit s (weight $weight, median $median ms), Slurm's --time $minutes min, grace $grace s (KillWait $killwait s)" >&2
if [ -n "$print" ]; then
  echo "$*"
else
  "$@"
fi
