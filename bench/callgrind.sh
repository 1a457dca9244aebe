#!/bin/sh
# Usage: callgrind.sh KELVA_SOLVE [LIMIT]
# Counts the instructions of a whole kelva-solve run on three positions
# (deterministic, unlike timings) and, with LIMIT, fails above it.
set -eu
solve=$1
limit=${2:-0}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$dir/out" "$solve" 5733516444 341545725 163142672476 \
  2>"$dir/log"
total=$(sed -n 's/^summary: //p' "$dir/out")
search=$(callgrind_annotate --inclusive=yes "$dir/out" | awk '/:solve\(\) /{gsub(",", "", $1); print $1}')
echo "instructions: $total in all, $search in the search"
[ "$limit" -eq 0 ] || [ "$total" -le "$limit" ] || { echo "more than $limit"; exit 1; }
