#!/bin/sh
# Usage: windows_signal_test.sh EMULATOR REPORTMS BENCHMARK SOLVE CALIBRATE RUN SOLVER
# The Windows programs under wine, with standard error a file (no console),
# interrupted (SIGINT, which wine hands them as Ctrl-C) or terminated while
# they work: each must end with 130 or 143, as on Linux, never with 0, and
# an interrupted kelva-calibrate leaves no new file of its --record behind.
# (wine hands a SIGTERM to no handler of the program: it ends the process
# as the signal ends a Linux one, with 143, and no cleanup.)
# "While they work" is an event: kelva-solve has answered its first line;
# the others hold more memory than wine alone ever does, their table;
# kelva-run's solver (the tests' kelva-run-solver) has said that its two
# workers are busy. kelva-run must leave nothing of their tree.
set -u
emulator=$1
reportms=$2
benchmark=$3
solve=$4
calibrate=$5
run=$6
solver=$7
dir=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
table_kb=$(($($emulator "$reportms" --table-bytes | tr -d '\r') / 1024))
printf '121212\n4\n' >"$dir/in"
mkdir "$dir/record"
status=0

# interrupted SIGNAL EXPECTED_STATUS PROGRAM [ARG...]
interrupted() {
  sig=$1
  expected=$2
  shift 2
  : >"$dir/out"
  # env: started with &, it would inherit interrupts ignored.
  env --default-signal=INT $emulator "$@" <"$dir/in" >"$dir/out" 2>"$dir/err" &
  pid=$!
  # (kelva-calibrate makes its record's new file after its table.)
  until [ -s "$dir/out" ] ||
    { [ "$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)" -ge "$table_kb" ] &&
      { [ "$*" = "${*%--record*}" ] || [ -n "$(ls "$dir/record")" ]; }; }; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -"$sig" "$pid"
  wait "$pid"
  rc=$?
  pid=
  name=$(basename "$1")
  if [ "$rc" -eq "$expected" ]; then
    echo "$name: SIG$sig gives $rc"
  else
    echo "$name: SIG$sig gives $rc, expected $expected"
    cat "$dir/err"
    status=1
  fi
  case $name in
    kelva-solve*) [ "$(cat "$dir/out")" = "121212 win 0 1" ] ||
      { echo "$name: output:"; cat "$dir/out"; status=1; } ;;
    *) [ ! -s "$dir/out" ] || { echo "$name: output:"; cat "$dir/out"; status=1; } ;;
  esac
  left=$(ls "$dir/record")
  [ "$sig" = TERM ] || [ -z "$left" ] || { echo "$name: SIG$sig left in the record's folder: $left"; status=1; }
  rm -f "$dir/record"/*
}

for prog in "$benchmark" "$solve -" "$calibrate --runs 1 --record $dir/record/r.json"; do
  # shellcheck disable=SC2086 # a program and its arguments
  interrupted INT 130 $prog
  # shellcheck disable=SC2086
  interrupted TERM 143 $prog
done

# kelva-run with a limit no run reaches. An interrupt it passes to the tree
# (without a console, by ending the job) and ends with 130 once the tree has
# ended; a termination wine carries out at once, without telling the
# program, and so does a kill, which nothing can catch: the job, which kills
# its processes when kelva-run's handle to it closes, takes the tree with
# it. The tree's processes are wine's
# processes whose command lines name the solver's log (a pattern that does
# not match itself, in grep's own command line).
tree() {
  grep -la -- "$dir/lo[g]" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3
}
for case in "INT 130" "TERM 143" "KILL 137"; do
  # shellcheck disable=SC2086 # the signal and its status
  set -- $case
  rm -f "$dir/log"
  env --default-signal=INT $emulator "$run" --nurses 17 --ms 100000000 -- "$solver" "$dir/log" \
    workers 2 <"$dir/in" >"$dir/out" 2>"$dir/err" &
  pid=$!
  until [ "$(grep -c '^busy' "$dir/log" 2>/dev/null)" = 2 ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -"$1" "$pid"
  wait "$pid"
  rc=$?
  pid=
  [ "$rc" -eq "$2" ] && echo "kelva-run: SIG$1 gives $rc" ||
    { echo "kelva-run: SIG$1 gives $rc, expected $2"; cat "$dir/err"; status=1; }
  if [ "$1" = INT ]; then
    left=$(tree)
    [ -z "$left" ] || { echo "kelva-run: SIG$1 left processes of the tree:" $left; status=1; }
  fi
  # (After a termination, the job's processes are ended as wine closes the
  # job: until none is left.)
  until [ -z "$(tree)" ]; do
    sleep 0.1
  done
done
exit $status
