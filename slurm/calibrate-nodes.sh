#!/bin/sh
# Usage: calibrate-nodes.sh (--partition P | --nodes LIST) --log FILE [--runs N]
#                           [--calibrate PROGRAM] [--note TEXT]
# Calibrates every node of a Slurm partition (or of a node list, as sinfo
# takes it: node[1-3],node7) exactly once, each with the node to itself
# (--exclusive) and pinned to it (--nodelist), each appending its record as
# one line to the shared log FILE (kelva-calibrate --append: whole lines,
# under a lock, so that the nodes never glue their lines). A node that is
# down, drained or failing is named on standard error and left out; a busy
# one is calibrated once it is free (its job waits for it), and said so.
# Waits for every calibration, then checks the log: one new record of each
# node, by its host name; exits 1 naming any node without one, or 3 when
# every calibration was made but nodes were left out.
#   --runs N          kelva-calibrate's --runs (default: its own rule)
#   --calibrate PATH  kelva-calibrate as the nodes find it (default: on PATH)
#   --note TEXT       a note for every record (besides "slurm node NODE")
# FILE must be in a folder that every node reaches by the same path.
set -u
me=$(basename "$0")
usage="usage: $me (--partition P | --nodes LIST) --log FILE [--runs N] [--calibrate PROGRAM] [--note TEXT]"
partition=
nodes=
log=
runs=
calibrate=kelva-calibrate
note=
# A value is the word after its option, never the next option.
value() {
  case ${2-} in
    '' | -*) echo "$me: $1 needs a value" >&2; echo "$usage" >&2; exit 2 ;;
  esac
}
while [ $# -gt 0 ]; do
  case $1 in
    --partition) value "$1" "${2-}"; partition=$2; shift 2 ;;
    --nodes) value "$1" "${2-}"; nodes=$2; shift 2 ;;
    --log) value "$1" "${2-}"; log=$2; shift 2 ;;
    --runs) value "$1" "${2-}"; runs=$2; shift 2 ;;
    --calibrate) value "$1" "${2-}"; calibrate=$2; shift 2 ;;
    --note) value "$1" "${2-}"; note=$2; shift 2 ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "$me: unknown argument '$1'" >&2; echo "$usage" >&2; exit 2 ;;
  esac
done
[ -n "$log" ] || { echo "$me: --log FILE is needed" >&2; echo "$usage" >&2; exit 2; }
if [ -n "$partition" ] && [ -n "$nodes" ]; then
  echo "$me: --partition and --nodes cannot be given together" >&2; exit 2
fi
[ -n "$partition$nodes" ] || { echo "$me: give --partition P or --nodes LIST" >&2; exit 2; }
case $runs in
  '' | *[!0-9]*) [ -z "$runs" ] || { echo "$me: --runs: not a whole number: '$runs'" >&2; exit 2; } ;;
esac
case $log in
  /*) ;;
  *) log=$(pwd)/$log ;;  # the jobs start in other folders
esac
touch "$log" || exit 1

# Every node and its state, one line each ("node1 idle", "node3 drain").
if [ -n "$partition" ]; then
  listing=$(sinfo -h -N -p "$partition" -o '%N %t') || exit 1
else
  listing=$(sinfo -h -N -n "$nodes" -o '%N %t') || exit 1
fi
[ -n "$listing" ] || { echo "$me: no nodes in ${partition:-$nodes}" >&2; exit 1; }

before=$(wc -l <"$log")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
calibrated=
skipped=0
# (sinfo names a node once per partition it is in.)
echo "$listing" | sort -u >"$work/nodes"
while read -r node state; do
  case $state in
    # (A state with a mark after it is not the node's own: '*' not
    # responding, '~' powered off, '#' powering up, and so on.)
    idle | mix | alloc | comp | resv | plnd)
      case $state in
        idle) ;;
        *) echo "$me: $node is busy ($state): its calibration waits until it is free" >&2 ;;
      esac
      args="--append '$log' --note 'slurm node $node'"
      [ -z "$runs" ] || args="$args --runs $runs"
      [ -z "$note" ] || args="$args --note '$note'"
      # One job a node, on that node alone; sbatch --wait ends with the job.
      sbatch --wait --quiet --exclusive --nodes=1 --nodelist="$node" \
        ${partition:+--partition="$partition"} --job-name="kelva-calibrate-$node" \
        --output="$work/$node.out" --wrap "exec '$calibrate' $args" \
        >"$work/$node.sbatch" 2>&1 &
      echo "$!" >"$work/$node.pid"
      calibrated="$calibrated $node"
      ;;
    *)
      echo "$me: $node is not calibrated: its state is $state" >&2
      skipped=$((skipped + 1))
      ;;
  esac
done <"$work/nodes"

status=0
for node in $calibrated; do
  if ! wait "$(cat "$work/$node.pid")"; then
    echo "$me: $node: its calibration failed:" >&2
    cat "$work/$node.sbatch" "$work/$node.out" >&2 2>/dev/null
    status=1
  fi
done

# Each node calibrated has exactly one new record, named by its host.
tail -n +"$((before + 1))" "$log" >"$work/new"
for node in $calibrated; do
  count=$(grep -c "\"host\":\"$node\"" "$work/new")
  if [ "$count" -ne 1 ]; then
    echo "$me: $node has $count new records in $log, not one" >&2
    status=1
  fi
done
echo "$me: $(echo $calibrated | wc -w) nodes calibrated into $log, $skipped left out"
[ "$status" -ne 0 ] || [ "$skipped" -eq 0 ] || status=3
exit $status
