#!/bin/sh
# Usage: benchmark_run.sh EMULATOR REPORTMS PROGRAM
# Runs the whole benchmark PROGRAM (under EMULATOR, the target's emulator,
# when it is not empty) with arguments and junk on standard input, which it
# must ignore, and checks that it exits 0 with exactly the 11-line report for
# some measured time (REPORTMS finds which) and nothing on standard error.
set -u
emulator=$1
reportms=$2
prog=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '13333111\n--help\n\000\377 junk \r\n4444\n' >"$dir/junk"
$emulator "$prog" --help -v 4 13333111 <"$dir/junk" >"$dir/out" 2>"$dir/err"
rc=$?
cat "$dir/out"
[ "$rc" -eq 0 ] || { echo "exit status $rc"; cat "$dir/err"; exit 1; }
[ ! -s "$dir/err" ] || { echo "standard error:"; cat "$dir/err"; exit 1; }
ms=$($emulator "$reportms" <"$dir/out") || { echo "the output is not the report of any measured time"; exit 1; }
echo "report matches a solve of $ms ms"
