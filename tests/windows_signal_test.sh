#!/bin/sh
# Usage: windows_signal_test.sh EMULATOR REPORTMS BENCHMARK SOLVE CALIBRATE
# The Windows programs under wine, with standard error a file (no console),
# interrupted (SIGINT, which wine hands them as Ctrl-C) or terminated while
# they work: each must end with 130 or 143, as on Linux, never with 0, and
# an interrupted kelva-calibrate leaves no new file of its --record behind.
# (wine hands a SIGTERM to no handler of the program: it ends the process
# as the signal ends a Linux one, with 143, and no cleanup.)
# "While they work" is an event: kelva-solve has answered its first line;
# the others hold more memory than wine alone ever does, their table.
set -u
emulator=$1
reportms=$2
benchmark=$3
solve=$4
calibrate=$5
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
exit $status
