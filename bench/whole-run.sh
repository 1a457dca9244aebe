#!/bin/sh
# Usage: whole-run.sh REPORTMS PROGRAM [WRAPPER...]
# Runs the benchmark once (under WRAPPER, e.g. "chroot DIR", when given) and
# checks what it costs besides the timed search: the process's CPU time
# beyond the measured milliseconds (which REPORTMS reads off the report) must
# stay within 2% of them, and its peak memory within the transposition table
# plus 2 MiB. REPORTMS gives the table's size too.
set -eu
reportms=$1
prog=$2
shift 2
table=$("$reportms" --table-bytes)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/time -f '%U %S %M' -o "$dir/time" "$@" "$prog" >"$dir/report"
cat "$dir/report"
ms=$("$reportms" <"$dir/report")
awk -v table="$table" -v ms="$ms" '{
    cpu = ($1 + $2) * 1000
    peak = $3 * 1024
    printf "search %d ms, process %.0f ms CPU: %.0f ms (%.2f%%) outside the search\n", ms, cpu, cpu - ms, 100 * (cpu - ms) / ms
    printf "peak memory %.1f MiB: the table plus %.2f MiB\n", peak / 1048576, (peak - table) / 1048576
    bad = 0
    if (cpu - ms > 0.02 * ms) { print "more than 2% of the time outside the search"; bad = 1 }
    if (peak > table + 2 * 1048576) { print "more than the table plus 2 MiB of memory"; bad = 1 }
    exit bad
  }' "$dir/time"
