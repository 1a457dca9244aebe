#!/bin/sh
# Usage: solve_terminal_test.sh EMULATOR KELVA_SOLVE
# kelva-solve on a 4-move position that takes a few seconds: with standard
# error a terminal (a pseudo-terminal from script(1)) it warns that short
# positions may take long and shows a progress line that it clears before
# the result; without a terminal standard error stays empty. The result line
# is the same either way.
set -u
emulator=$1
solve=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
script -qec "$emulator $solve 4455 >$dir/tty.out" "$dir/tty" >/dev/null 2>&1 </dev/null ||
  { echo "kelva-solve under a terminal failed"; status=1; }
$emulator "$solve" 4455 >"$dir/plain.out" 2>"$dir/plain.err" || { echo "kelva-solve failed"; status=1; }

grep -q "^4455 win [0-9]* [0-9]*\$" "$dir/plain.out" || { echo "no result:"; cat "$dir/plain.out"; status=1; }
[ "$(cut -d' ' -f1-3 "$dir/tty.out")" = "$(cut -d' ' -f1-3 "$dir/plain.out")" ] ||
  { echo "the result differs on a terminal:"; cat "$dir/tty.out"; status=1; }
[ ! -s "$dir/plain.err" ] || { echo "standard error without a terminal:"; cat "$dir/plain.err"; status=1; }

# The terminal's screen, carriage returns made visible.
screen=$(tr '\r' '|' <"$dir/tty")
echo "$screen" | grep -q "kelva-solve: line 1: a position of fewer than 8 moves may take minutes to hours to solve" ||
  { echo "no warning on the terminal"; status=1; }
echo "$screen" | grep -q "|solving: 2 s, [0-9]* stores so far" || { echo "no progress line"; status=1; }
# The last thing on the terminal clears the progress line: a return, blanks, a return.
echo "$screen" | grep solving | tail -n 1 | grep -q "| *|\$" || { echo "the progress line was not cleared"; status=1; }
[ "$status" -eq 0 ] || { echo "terminal:"; echo "$screen"; }
exit $status
