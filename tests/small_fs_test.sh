#!/bin/sh
# Usage: small_fs_test.sh [--windows] COMMAND [ARG...]
# Runs COMMAND with a small file system of its own (a 16 KiB tmpfs, mounted
# for it: Linux, as root) named by the environment variable KELVA_SMALL_FS;
# with --windows, as a Windows program under wine names it (Z:\...). Exits
# 77 (skipped) when it cannot mount one.
set -u
windows=false
if [ "${1:-}" = "--windows" ]; then
  windows=true
  shift
fi
[ "$(id -u)" -eq 0 ] || { echo "mounting a small file system needs root"; exit 77; }
dir=$(mktemp -d)
trap 'umount "$dir" 2>/dev/null; rmdir "$dir"' EXIT
mount -t tmpfs -o size=16k tmpfs "$dir" || { echo "cannot mount a tmpfs here"; exit 77; }
if $windows; then
  KELVA_SMALL_FS="Z:$(echo "$dir" | tr / '\\')"
else
  KELVA_SMALL_FS=$dir
fi
export KELVA_SMALL_FS
"$@"
