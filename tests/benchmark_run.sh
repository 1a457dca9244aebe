#!/bin/sh
# Usage: benchmark_run.sh PROGRAM
# Runs the whole benchmark with arguments and junk on standard input, which
# it must ignore, and checks that it exits 0 with exactly the 11-line report
# for some measured time and nothing on standard error.
set -u
prog=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '13333111\n--help\n\000\377 junk \r\n4444\n' >"$dir/junk"
"$prog" --help -v 4 13333111 <"$dir/junk" >"$dir/out" 2>"$dir/err"
rc=$?
cat "$dir/out"
[ "$rc" -eq 0 ] || { echo "exit status $rc"; cat "$dir/err"; exit 1; }
[ ! -s "$dir/err" ] || { echo "standard error:"; cat "$dir/err"; exit 1; }

# Recover the measured milliseconds from the last line (weight 310) and
# rebuild the whole report for each candidate value.
last=$(sed -n '11s/^120 nurses ---> \([0-9]*\.[0-9][0-9]\) seconds$/\1/p' "$dir/out")
[ -n "$last" ] || { echo "no 120-nurse line"; exit 1; }
for ms in $(awk -v v="$last" 'BEGIN {
      lo = int((v - 0.006) / (310 * 6.3e-5)); hi = int((v + 0.006) / (310 * 6.3e-5)) + 1
      if (lo < 1) lo = 1
      for (m = lo; m <= hi; m++) print m }'); do
  awk -v ms="$ms" 'BEGIN {
      print "For each stage, you can run your solver for the following time:"
      x = ms * 6.3e-5
      split("30 35 40 50 60 70 80 100 110 120", n, " ")
      for (i = 1; i <= 10; i++) printf "%d nurses ---> %.2f seconds\n", n[i], (3 * n[i] - 50) * x }' \
    >"$dir/expected"
  if cmp -s "$dir/out" "$dir/expected"; then
    echo "report matches a solve of $ms ms"
    exit 0
  fi
done
echo "the output is not the report of any measured time"
exit 1
