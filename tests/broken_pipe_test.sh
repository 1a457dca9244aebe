#!/bin/sh
# Usage: broken_pipe_test.sh EXPECTED_STDERR PROGRAM [ARG...]
# Runs PROGRAM with standard output a pipe whose reader has gone before the
# program has anything to write (its standard input gives the line 121212
# only then), and passes when it says exactly EXPECTED_STDERR on standard
# error and exits with status 1.
set -u
expected=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
{ until [ -e "$dir/gone" ]; do sleep 0.1; done; echo 121212; } |
  { "$@" 2>"$dir/err"; echo $? >"$dir/rc"; } |
  { exec 0<&-; : >"$dir/gone"; }
rc=$(cat "$dir/rc")
status=0
[ "$rc" -eq 1 ] || { echo "exit status $rc, expected 1"; status=1; }
[ "$(cat "$dir/err")" = "$expected" ] || { echo "standard error was:"; cat "$dir/err"; status=1; }
exit $status
