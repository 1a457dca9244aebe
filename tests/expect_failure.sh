#!/bin/sh
# Usage: expect_failure.sh HOW EXPECTED_STDERR PROGRAM [ARG...]
# Runs PROGRAM in a way that must make it fail, and passes when it says
# exactly EXPECTED_STDERR on standard error, exits with status 1 and prints
# no report. HOW is one of:
#   lowmem   too little address space for the transposition table
#   full     standard output is /dev/full
#   broken   standard output is a pipe whose reader has gone; standard input
#            gives the line 121212 only after that
set -u
how=$1
expected=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
: >"$dir/out"
case $how in
  lowmem) (ulimit -v 32768 && exec "$@" </dev/null >"$dir/out" 2>"$dir/err") ;;
  full) "$@" </dev/null >/dev/full 2>"$dir/err" ;;
  broken)
    { until [ -e "$dir/gone" ]; do sleep 0.1; done; echo 121212; } |
      { "$@" 2>"$dir/err"; echo $? >"$dir/rc"; } |
      { exec 0<&-; : >"$dir/gone"; }
    (exit "$(cat "$dir/rc")") ;;
  *) echo "unknown way to fail: $how"; exit 2 ;;
esac
rc=$?
status=0
[ "$rc" -eq 1 ] || { echo "exit status $rc, expected 1"; status=1; }
[ ! -s "$dir/out" ] || { echo "unexpected standard output:"; cat "$dir/out"; status=1; }
[ "$(cat "$dir/err")" = "$expected" ] || { echo "standard error was:"; cat "$dir/err"; status=1; }
exit $status
