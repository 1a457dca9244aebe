#!/bin/sh
# Usage: static_test.sh MACHINE BINARY...
# Passes when each BINARY is an ELF executable for MACHINE (as readelf names
# it) that needs no program interpreter and no shared library.
set -eu
machine=$1
shift
for bin in "$@"; do
  header=$(readelf -h "$bin")
  echo "$header" | grep -q "Machine: *$machine\$" || { echo "$bin: not built for $machine"; echo "$header"; exit 1; }
  if readelf -l "$bin" | grep -q 'program interpreter'; then
    echo "$bin: needs a program interpreter"; exit 1
  fi
  if readelf -d "$bin" | grep -q NEEDED; then
    echo "$bin: needs shared libraries:"; readelf -d "$bin" | grep NEEDED; exit 1
  fi
  echo "$bin: static, for $machine"
done
