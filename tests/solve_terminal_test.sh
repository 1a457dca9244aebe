#!/bin/sh
# Usage: solve_terminal_test.sh EMULATOR KELVA_SOLVE
# kelva-solve with standard error a terminal (a pseudo-terminal from
# script(1)). Short positions that are answered at once get no warning. On
# a one-move position, whose solve takes minutes anywhere, it warns that
# short positions take long and, once the solve has run a while, shows a
# progress line. Interrupted then, it clears the line and ends as SIGINT
# ends a program (status 130), with no result on standard output.
set -u
. "$(dirname "$0")/screen.sh"
emulator=$1
solve=$2
dir=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
status=0
# A won position and one lost by two threats: no search runs.
script -qec "$emulator '$solve' 121212 41665 >'$dir/quick'" /dev/null </dev/null >"$dir/tty" 2>&1 ||
  { echo "kelva-solve failed on a terminal"; status=1; }
[ ! -s "$dir/tty" ] || { echo "the terminal got, for positions answered at once:"; cat "$dir/tty"; status=1; }
# (The threat analysis that decides 41665 is timed: a slow machine may take
# a millisecond over it.)
[ "$(cut -d' ' -f1-3 "$dir/quick")" = "121212 win 0
41665 loss 0" ] || { echo "answers:"; cat "$dir/quick"; status=1; }

# Interrupted once progress is on the screen, or kelva-solve ended without
# showing it.
interruptafter 1 'solving: ' : "$emulator '$solve' 4 >'$dir/out'"

# The terminal's screen, carriage returns made visible.
screen=$(tr '\r' '|' <"$dir/tty")
[ "$rc" -eq 130 ] || { echo "exit status $rc, expected 130 (SIGINT)"; status=1; }
[ ! -s "$dir/out" ] || { echo "a result on standard output:"; cat "$dir/out"; status=1; }
echo "$screen" | grep -qx "kelva-solve: argument 1: a position of fewer than 8 moves may take minutes to hours to solve|" ||
  { echo "no warning on the terminal"; status=1; }
# After the warning, one line that the progress rewrites: updates, each
# after a return, then the clearing, a return, as many blanks as the last
# update was long, and a return.
last=$(echo "$screen" | tail -n 1)
rewritten 'solving: [0-9]+ s, [0-9]+ stores so far' "$last" || status=1
[ "$status" -eq 0 ] || { echo "terminal:"; echo "$screen"; }
exit $status
