#!/bin/sh
# Usage: benchmark_terminal_test.sh EMULATOR REPORTMS PROGRAM
# Runs the whole benchmark PROGRAM (under EMULATOR when it is not empty)
# with standard error on a pseudo-terminal and standard output to a file,
# and checks what only a terminal gets: a line that says what it is doing,
# a progress line rewritten in place while the search runs (the share of
# the work done), cleared at its end, and a line with the measured
# milliseconds, the time that the report in the file is made of.
set -u
. "$(dirname "$0")/screen.sh"
emulator=$1
reportms=$2
prog=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Standard error stays on the terminal, standard output goes to the file.
onscreen "$emulator '$prog' 2>&1 >'$dir/out'" || exit 1
ms=$($emulator "$reportms" <"$dir/out") || { echo "the output is not the report of any measured time"; cat "$dir/out"; exit 1; }
status=0
[ "$(echo "$screen" | wc -l)" -eq 2 ] || { echo "not two lines"; status=1; }
case $(echo "$screen" | sed -n 1p) in
  "Benchmark_KELVA: solving the benchmark position; this takes "*"|") ;;
  *) echo "the first line is not the announcement"; status=1 ;;
esac
# The second: any progress updates, each after a return, their clearing
# (a return, as many blanks as the last update was long, a return), and the
# measured time. A machine fast enough to end before the first update shows
# none.
second=$(echo "$screen" | sed -n 2p)
done_line="Benchmark_KELVA: the search took $ms ms of user CPU time|"
case $second in
  *"$done_line") ;;
  *) echo "the second line does not end with the report's $ms ms"; status=1 ;;
esac
progress=${second%"$done_line"}
if [ -n "$progress" ]; then
  rewritten 'Benchmark_KELVA: [0-9]+% of the work \([0-9]+ of [0-9]+ stores\), [0-9]+ s' "$progress" ||
    status=1
fi
exit $status
