#!/bin/sh
# Usage: terminal_width_test.sh EMULATOR CASE PROGRAM
# A program's progress line on a pseudo-terminal (script(1)) of a chosen
# width, as a terminal of that width shows it (terminal, in screen.sh): no
# update wraps onto a second row, and none is left behind. CASE is
# benchmark, solve or calibrate for Benchmark_KELVA, kelva-solve and
# kelva-calibrate, which run until their progress has been drawn twice and
# are interrupted; or standin or resized for calibrate_standin,
# kelva-calibrate's calibration with stand-in runs, each as long as a few
# of the ticker's ticks: on 80 columns the screen holds one line per run
# and nothing else of them, also when the terminal is made narrower during
# a run (resized).
set -u
. "$(dirname "$0")/screen.sh"
emulator=$1
case=$2
program=$3
dir=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
status=0

# fail WHAT: says what is wrong, with the screen, and fails the test.
fail() {
  echo "$case: $1"
  echo "$shown" | sed 's/^/  | /'
  status=1
}

# progressfits COLUMNS PATTERN: checks the screen of $dir/tty, COLUMNS wide
# (to start with), where the progress line's updates match PATTERN: some
# were drawn, none wrapped, none stays.
progressfits() {
  shown=$(terminal "$1" "$dir/tty")
  wraps=$(cat "$dir/wraps")
  [ "$wraps" -eq 0 ] || fail "$wraps progress updates wrapped"
  grep -qE "$2" "$dir/tty" || fail "no progress on the terminal"
  ! echo "$shown" | grep -qE "$2" || fail "progress left on the screen"
}

# interrupted COLUMNS PATTERN ARG...: runs the program with ARGs on a
# terminal COLUMNS wide until its progress (PATTERN) has been drawn twice,
# then interrupts it, and checks the screen.
interrupted() {
  columns=$1
  pattern=$2
  shift 2
  interruptafter 2 "$pattern" "stty cols $columns" "$emulator '$program' $* >'$dir/out'"
  shown=
  [ "$rc" -eq 130 ] || fail "exit status $rc, expected 130 (SIGINT)"
  progressfits "$columns" "$pattern"
}

# standin RUNS TICKS [RUN COLUMNS]: the stand-in calibration on 80 columns.
standin() {
  script -qec "stty cols 80; exec $emulator '$program' $* >'$dir/out'" /dev/null \
    </dev/null >"$dir/tty" 2>&1 || { shown=; fail "the stand-in failed"; }
  progressfits 80 'of the work'
  runs=$(echo "$shown" | grep -E '^run [0-9] of [0-9]: ')
  expected=$(seq "$1" |
    awk -v n="$1" '{ print "run " $1 " of " n ": " 20000 + 100 * $1 " ms (probe " 250 + $1 " ms)" }')
  [ "$runs" = "$expected" ] || fail "not one line per run"
  echo "$shown" | grep -qE '^median [0-9]+ ms, [0-9.]+% interval' || fail "no median"
}

case $case in
  benchmark) interrupted 40 'of the work' ;;
  solve) interrupted 25 'solving: [0-9]+ s' 4 ;;
  calibrate) interrupted 50 'run 1 of 2: [0-9]+% of the work' --runs 2 ;;
  standin)
    standin 3 2
    # From the second run on, the line says what it can in 79 columns and
    # leaves the stores out for it.
    grep -qE 'run 3 of 3: 50% of the work, [0-9]+ s; about [0-9]+ s left; median 20150 ms, ±0\.[0-9]%' \
      "$dir/tty" || fail "no fitted line for run 3"
    ;;
  resized)
    standin 2 3 2 45
    # The updates one a line, the stand-in's markers on lines of their own.
    esc=$(printf '\033')
    bel=$(printf '\007')
    tr '\r' '\n' <"$dir/tty" | sed "s/$esc]\([^$bel]*\)$bel/\n<\1>\n/g" >"$dir/updates"
    # From the resize on, every update of run 2 fits in 44 columns, its
    # blanks too.
    after=$(sed -n '/^<W;45>$/,/^run 2 of 2: [0-9]* ms (probe [0-9]* ms)$/p' "$dir/updates" | grep -v '^<')
    echo "$after" | grep -q 'of the work' || fail "no update after the resize"
    long=$(echo "$after" | awk 'length($0) > 44')
    [ -z "$long" ] || fail "updates wider than 44 columns after the resize: $long"
    # The first of them drawn for the resize itself, before the next tick.
    sed -n '/^<W;45>$/,/^<R>$/p' "$dir/updates" | grep -q 'of the work' ||
      fail "not drawn again when the terminal was resized"
    ;;
  *) echo "no case $case"; exit 2 ;;
esac
echo "$case: $(echo "$shown" | wc -l) lines on the screen:"
echo "$shown" | sed 's/^/  | /'
exit $status
