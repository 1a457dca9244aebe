#!/bin/sh
# Usage: history-scale.sh MAKELOG KELVA_CALIBRATE [RECORDS [HOSTS]]
# The time and peak memory of history and compare over a fleet's log of
# RECORDS records (default 20000) of HOSTS hosts (default 50), each as
# /usr/bin/time measures it.
set -eu
makelog=$1
calibrate=$2
records=${3:-20000}
hosts=${4:-50}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$makelog" "$records" "$hosts" >"$dir/fleet.jsonl"
echo "$records records of $hosts hosts: $(wc -c <"$dir/fleet.jsonl") bytes"
for command in "history $dir/fleet.jsonl --svg $dir/fleet.svg" "compare $dir/fleet.jsonl"; do
  # shellcheck disable=SC2086
  /usr/bin/time -f '%e %M' -o "$dir/time" "$calibrate" $command >"$dir/out" 2>"$dir/err" || true
  read -r seconds kib <"$dir/time"
  echo "${command%% *}: $seconds s, peak memory $((kib / 1024)) MiB, $(wc -l <"$dir/out") lines"
done
