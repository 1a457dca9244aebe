#!/bin/sh
# Usage: history-scale.sh MAKELOG KELVA_CALIBRATE [RECORDS [HOSTS]]
# The time and peak memory of history and compare over a fleet's log of
# RECORDS records (default 20000) of HOSTS hosts (default 50), in every
# output format the program takes (text, markdown, csv, json; history's
# --svg besides), each as /usr/bin/time measures it. Each command runs
# RUNS times (default 3, from the environment): its line gives the least
# of their wall times, since a shared machine only ever adds to one, and
# the greatest of their peaks. A format the program refuses is skipped,
# and said so.
set -eu
makelog=$1
calibrate=$2
records=${3:-20000}
hosts=${4:-50}
runs=${RUNS:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$makelog" "$records" "$hosts" >"$dir/fleet.jsonl"
echo "$records records of $hosts hosts: $(wc -c <"$dir/fleet.jsonl") bytes, $(date -u +%Y-%m-%d)"
log=$dir/fleet.jsonl
for command in "history --format text $log" "history --format markdown $log" \
  "history --format csv $log" "history --format json $log" \
  "history --format text $log --svg $dir/fleet.svg" "compare --format text $log" \
  "compare --format markdown $log" "compare --format csv $log" "compare --format json $log"; do
  shown=$(echo "$command" | sed "s|$dir/||g")
  least=""
  peak=0
  skipped=""
  n=0
  while [ "$n" -lt "$runs" ]; do
    n=$((n + 1))
    status=0
    # shellcheck disable=SC2086
    /usr/bin/time -f '%e %M' -o "$dir/time" "$calibrate" $command >"$dir/out" 2>"$dir/err" ||
      status=$?
    if [ "$status" -eq 2 ] && grep -q "invalid format" "$dir/err"; then
      skipped=yes
      break
    fi
    read -r seconds kib <"$dir/time"
    least=$(awk -v a="$seconds" -v b="$least" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }')
    if [ "$kib" -gt "$peak" ]; then
      peak=$kib
    fi
  done
  if [ -n "$skipped" ]; then
    echo "$shown: skipped, $(sed 's/^[^:]*: //' "$dir/err")"
    continue
  fi
  echo "$shown: $least s, peak memory $((peak / 1024)) MiB, $(wc -l <"$dir/out") lines (exit $status)"
done
