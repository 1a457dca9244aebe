#!/bin/sh
# Usage: calibrate_terminal_test.sh EMULATOR KELVA_CALIBRATE
# kelva-calibrate --runs 2 with standard error on a pseudo-terminal: a line
# that says what it does, then for each run a progress line rewritten in
# place (the run's share of the work; from the second run on, the time left
# and the median so far), cleared before the run's own line with its probe
# reading, and at the end the median with its interval and the probe's
# line. Standard output gets the report.
set -u
. "$(dirname "$0")/screen.sh"
emulator=$1
calibrate=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
onscreen "$emulator '$calibrate' --runs 2 2>&1 >'$dir/out'" || exit 1
status=0
# On a busy machine (the tests side by side) a line first says it is not
# ready for a calibration: the lines below are the others.
screen=$(echo "$screen" | grep -v '^kelva-calibrate: warning: the machine is not ready for a calibration (')
# A run that other work on the machine disturbed is left out of the figures
# (unless both were), and a warning says so: six lines then.
disturbed=$(echo "$screen" | grep -c 'run [12] of 2: [0-9]* ms (disturbed: ')
[ "$(echo "$screen" | wc -l)" -eq $((disturbed > 0 ? 6 : 5)) ] ||
  { echo "not $((disturbed > 0 ? 6 : 5)) lines"; status=1; }
[ "$(head -c 15 "$dir/out")" = "For each stage," ] || { echo "no report on standard output"; status=1; }
case $(echo "$screen" | sed -n 1p) in
  "kelva-calibrate: solving the benchmark position 2 times; a run takes "*"|") ;;
  *) echo "the first line is not the announcement"; status=1 ;;
esac
for k in 1 2; do
  line=$(echo "$screen" | sed -n "$((k + 1))p")
  own=$(echo "$line" | sed 's/.*|\(run [0-9]* of 2: [0-9]* ms[^|]*|\)$/\1/')
  echo "$own" | grep -qE "^run $k of 2: [0-9]+ ms \((disturbed: [^;]*; )?probe [0-9]+ ms\)\|" ||
    { echo "run $k: no line of its own with its probe reading"; status=1; }
  progress=${line%"$own"}
  [ -z "$progress" ] && continue  # a machine fast enough to end before the first update
  if [ "$k" -eq 1 ]; then
    pattern='run 1 of 2: [0-9]+% of the work \([0-9]+ of [0-9]+ stores\), [0-9]+ s'
  else
    pattern='run 2 of 2: [0-9]+% of the work \([0-9]+ of [0-9]+ stores\), [0-9]+ s; about [0-9]+ s left(; median [0-9]+ ms)?'
  fi
  rewritten "$pattern" "$progress" || { echo "run $k: its progress"; status=1; }
done
if [ "$disturbed" -eq 1 ]; then
  echo "$screen" | sed -n 4p | grep -qE '^median [0-9]+ ms of a single run' ||
    { echo "no median of the run that counts"; status=1; }
  echo "$screen" | sed -n 5p | grep -qE "^probe [0-9]+ ms, a single run's reading; a run takes [0-9.]+ times" ||
    { echo "no probe line of the run that counts"; status=1; }
  echo "$screen" | sed -n 6p | grep -q 'were disturbed and are left out of the figures' ||
    { echo "no warning of the run left out"; status=1; }
else
  echo "$screen" | sed -n 4p | grep -qE '^median [0-9]+ ms, 50\.0% interval [0-9]+-[0-9]+ ms' ||
    { echo "no median with its interval at the end"; status=1; }
  echo "$screen" | sed -n 5p |
    grep -qE "^probe [0-9]+ ms, the median of 2 runs' readings; a run takes [0-9.]+ times as long as the probe, 50\.0% interval" ||
    { echo "no probe line after the median"; status=1; }
  [ "$disturbed" -eq 0 ] || echo "$screen" | sed -n 6p | grep -q 'every run was disturbed' ||
    { echo "no warning that every run was disturbed"; status=1; }
fi
exit $status
