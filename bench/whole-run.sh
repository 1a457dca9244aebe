#!/bin/sh
# Usage: whole-run.sh PROGRAM [WRAPPER...]
# Runs the benchmark once (under WRAPPER, e.g. "chroot DIR", when given) and
# checks what it costs besides the timed search: the process's CPU time
# beyond the measured milliseconds must stay within 2% of them, and its peak
# memory within the transposition table plus 2 MiB.
set -eu
prog=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/time -f '%U %S %M' -o "$dir/time" "$@" "$prog" >"$dir/report"
cat "$dir/report"
awk -v table=66448552 '
  NR == FNR { if (FNR == 11) { sub(/^120 nurses ---> /, ""); last = $1 + 0 } ; next }
  {
    ms = last / (310 * 6.3e-5)
    cpu = ($1 + $2) * 1000
    peak = $3 * 1024
    printf "search %.0f ms, process %.0f ms CPU: %.0f ms (%.2f%%) outside the search\n", ms, cpu, cpu - ms, 100 * (cpu - ms) / ms
    printf "peak memory %.1f MiB: the table plus %.2f MiB\n", peak / 1048576, (peak - table) / 1048576
    bad = 0
    if (cpu - ms > 0.02 * ms) { print "more than 2% of the time outside the search"; bad = 1 }
    if (peak > table + 2 * 1048576) { print "more than the table plus 2 MiB of memory"; bad = 1 }
    exit bad
  }' "$dir/report" "$dir/time"
