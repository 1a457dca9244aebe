#!/bin/sh
# Usage: alloc_test.sh PROGRAM EXPECTED_STDERR
# Runs PROGRAM with too little address space for its table: it must say so
# on standard error, print nothing else and exit with status 1.
set -u
prog=$1
expected=$2
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
(ulimit -v 32768 && exec "$prog" </dev/null >"$out" 2>"$err")
rc=$?
status=0
[ "$rc" -eq 1 ] || { echo "exit status $rc, expected 1"; status=1; }
[ ! -s "$out" ] || { echo "unexpected standard output:"; cat "$out"; status=1; }
[ "$(cat "$err")" = "$expected" ] || { echo "standard error was:"; cat "$err"; status=1; }
exit $status
