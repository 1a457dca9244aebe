#!/bin/sh
# Usage: benchmark_terminal_test.sh EMULATOR REPORTMS PROGRAM
# Runs the whole benchmark PROGRAM (under EMULATOR when it is not empty)
# with standard error on a pseudo-terminal and standard output to a file,
# and checks the two lines that only a terminal gets: one that says what it
# is doing, and one with the measured milliseconds, the time that the
# report in the file is made of.
set -u
emulator=$1
reportms=$2
prog=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# script gives the command a terminal as standard input, output and error;
# the command line keeps standard error there and sends standard output to
# the file. What reaches the terminal comes out on script's own output.
script -qec "$emulator '$prog' 2>&1 >'$dir/out'" /dev/null </dev/null >"$dir/tty"
rc=$?
tr -d '\r' <"$dir/tty" >"$dir/err"
cat "$dir/err"
[ "$rc" -eq 0 ] || { echo "exit status $rc"; exit 1; }
ms=$($emulator "$reportms" <"$dir/out") || { echo "the output is not the report of any measured time"; cat "$dir/out"; exit 1; }
status=0
case $(sed -n 1p "$dir/err") in
  "Benchmark_KELVA: solving the benchmark position; this takes "*) ;;
  *) echo "first line is not the announcement"; status=1 ;;
esac
[ "$(sed -n 2p "$dir/err")" = "Benchmark_KELVA: the search took $ms ms of user CPU time" ] ||
  { echo "second line does not give the report's $ms ms"; status=1; }
[ "$(wc -l <"$dir/err")" -eq 2 ] || { echo "not two lines"; status=1; }
exit $status
