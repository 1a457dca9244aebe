#!/bin/sh
# Usage: static_exe_test.sh OBJDUMP BINARY...
# Passes when each BINARY is a 64-bit x86 Windows console program that
# imports only DLLs every Windows system has: none of the compiler's runtime
# DLLs (libstdc++, libgcc, winpthread), which a static link leaves out.
# OBJDUMP is the target's objdump, which reads the import table.
set -eu
objdump=$1
shift
system='kernel32.dll msvcrt.dll ntdll.dll advapi32.dll user32.dll'
for bin in "$@"; do
  kind=$(file -b "$bin")
  case $kind in
    "PE32+ executable (console) x86-64"*) ;;
    *) echo "$bin: not a 64-bit x86 Windows console program: $kind"; exit 1 ;;
  esac
  dlls=$("$objdump" -p "$bin" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$dlls" ] || { echo "$bin: no imported DLLs found"; exit 1; }
  for dll in $dlls; do
    lower=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
    case " $system " in
      *" $lower "*) ;;
      *) echo "$bin: needs $dll, which is not part of Windows"; exit 1 ;;
    esac
  done
  echo "$bin: $kind; imports" $dlls
done
