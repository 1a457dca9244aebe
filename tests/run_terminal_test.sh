#!/bin/sh
# Usage: run_terminal_test.sh EMULATOR KELVA_RUN SOLVER
# kelva-run with standard error a terminal 40 columns wide (a
# pseudo-terminal from script(1)), running a solver that burns CPU time
# until TERM stops it, under a CPU limit of 0.756 s. Its wall time is at
# least its CPU time, so the progress line (redrawn every half second) shows
# at least once on any machine: each update fits the width, 39 columns;
# then the line is cleared for the line saying that the limit was reached,
# and the last line sums the run up.
set -u
emulator=$1
run=$2
solver=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
script -qec "stty cols 40; $emulator '$run' --nurses 17 --ms 12000 -- $emulator '$solver' '$dir/log' busy" \
  /dev/null </dev/null >"$dir/tty" 2>&1
rc=$?
if [ "$rc" -eq 125 ] && grep -q 'cannot become the subreaper' "$dir/tty"; then
  echo "skipped: this system (an emulator's) has no child subreapers: kelva-run runs nothing"
  exit 77
fi
[ "$rc" -eq 124 ] || { echo "exit status $rc, expected 124"; status=1; }
# The terminal's lines (ended by "\r\n"), carriage returns made visible.
screen=$(tr -d '\n' <"$dir/tty" | sed 's/\r$//; s/\r\r*$//' | tr '\r' '|')
first=$(tr -d '\n' <"$dir/tty" | awk 'BEGIN { RS = "\r" } NR > 1 { print }')
limitline=$(echo "$first" | grep -n '^kelva-run: the CPU time limit of 0.756 s was reached (CPU [0-9.]* s, wall [0-9.]* s): TERM sent to 1 process$' | cut -d: -f1)
[ -n "$limitline" ] || { echo "no line saying the limit was reached"; status=1; }
# Before it: updates, each after a return, and the clearing (blanks as
# long as the last update).
updates=$(echo "$first" | head -n $((${limitline:-1} - 1)))
echo "$updates" | grep -qE '^CPU [0-9]+\.[0-9] s of 0\.756 s' || { echo "no progress line"; status=1; }
echo "$updates" | awk '
  /^ *$/ { if (length($0) != last) { print "the clearing is not as long as the line"; bad = 1 }; next }
  { last = length($0) }
  length($0) > 39 { print "an update wider than 39 columns: " $0; bad = 1 }
  !/^CPU [0-9]+\.[0-9] s of 0\.756 s/ { print "not a progress update: " $0; bad = 1 }
  END { exit bad }' || status=1
echo "$first" | tail -n 1 | grep -qE '^kelva-run: CPU [0-9.]+ s, wall [0-9.]+ s, 1 process; the CPU limit 0\.756 s; the speed unknown \(the limit is a time given, which has no probe\)$' ||
  { echo "no summary at the end"; status=1; }
[ "$status" -eq 0 ] || { echo "terminal:"; echo "$screen"; }
exit $status
