#!/bin/sh
# Usage: recipe_test.sh KELVA_CALIBRATE KELVA_RUN KELVA_CHECK SOLVER
# The organiser's whole loop of slurm/ on a real Slurm cluster of three
# nodes (tests/slurm/cluster.sh), with one run per calibration:
#   - slurm/calibrate-nodes.sh calibrates every node exactly once, into one
#     log, while node2 is busy with another job (its calibration waits for
#     it), and names a drained node it leaves out;
#   - history shows three hosts;
#   - slurm/submit-runs.sh submits an array of six tasks over the three
#     nodes, each limited by its own node's calibration (checked by host):
#     two that end by themselves, one stopped by TERM at its limit, one that
#     ignores TERM and is killed after the grace, one cancelled (scancel) and
#     one that reaches Slurm's own time limit;
#   - kelva-check gives each run its true verdict;
#   - every daemon and namespace of the cluster is gone at the end.
# Each phase's time and the checker's table are printed. Every wait is for
# an event (a record in the log, a job's state, a process, a file), each
# bounded. Skipped (77) where cluster.sh cannot make a cluster.
set -u
calibrate=$(realpath "$1")
kelvarun=$(realpath "$2")
check=$(realpath "$3")
solver=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
cluster=$here/cluster.sh
recipes=$(cd "$here/../../slurm" && pwd)
dir=$(mktemp -d)
trap '"$cluster" down "$dir/c" >/dev/null 2>&1; rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM HUP
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
begin=$(date +%s)
phase=$begin
# The time of the phase that just ended.
lap() {
  now=$(date +%s)
  echo "--- $1: $((now - phase)) s (at $((now - begin)) s)"
  phase=$now
}
# The test's own waits end at most five minutes after it began.
end=$((begin + 300))
await() {
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.2
  done
}

"$cluster" up "$dir/c" 3 >"$dir/up.out" 2>&1
rc=$?
if [ "$rc" -eq 77 ]; then
  cat "$dir/up.out"
  exit 77
fi
[ "$rc" -eq 0 ] || { cat "$dir/up.out"; exit 1; }
run() {
  "$cluster" run "$dir/c" "$@"
}
lap "a cluster of a controller and three nodes up"

# node2 busy with another job, which ends when the test lets it.
busy=$(run sbatch --parsable --exclusive -w node2 -J busy -o /dev/null \
  --wrap "until [ -e '$dir/release' ]; do sleep 0.2; done")
nodestate() {
  run sinfo -h -N -o '%N %t' | sed -n "s/^$1 //p" | head -n 1
}
isstate() {
  [ "$(nodestate "$1")" = "$2" ]
}
await isstate node2 alloc || fail "node2 is not busy: $(nodestate node2)"

# Every node calibrated once, into one log; node2's calibration waits.
log=$dir/fleet.jsonl
run "$recipes/calibrate-nodes.sh" --partition kelva --log "$log" --runs 1 \
  --calibrate "$calibrate" >"$dir/calibrate.out" 2>&1 &
calibrating=$!
records() {
  [ -s "$log" ] && [ "$(wc -l <"$log")" -ge "$1" ]
}
await records 2 || fail "two calibrations did not come: $(cat "$dir/calibrate.out")"
for host in node1 node3; do
  grep -q "\"host\":\"$host\"" "$log" || fail "no record of $host among the first two"
done
grep -q '"host":"node2"' "$log" && fail "node2 was calibrated while it was busy"
touch "$dir/release"
wait "$calibrating" || fail "calibrate-nodes.sh failed: $(cat "$dir/calibrate.out")"
cat "$dir/calibrate.out"
grep -q 'node2 is busy' "$dir/calibrate.out" || fail "node2 was not said to be busy"
[ "$(wc -l <"$log")" -eq 3 ] || fail "not three records: $(wc -l <"$log")"
for host in node1 node2 node3; do
  [ "$(grep -c "\"host\":\"$host\"" "$log")" -eq 1 ] || fail "$host is not calibrated exactly once"
done
lap "every node calibrated once (node2 after its busy job)"

# A drained node is named and left out.
run scontrol update nodename=node3 state=drain reason=test
run "$recipes/calibrate-nodes.sh" --nodes node3 --log "$dir/drained.jsonl" --runs 1 \
  --calibrate "$calibrate" >"$dir/drained.out" 2>&1
rc=$?
[ "$rc" -eq 3 ] || fail "a drained node's calibration gives $rc, not 3: $(cat "$dir/drained.out")"
grep -q 'node3 is not calibrated: its state is drain' "$dir/drained.out" ||
  fail "the drained node was not named: $(cat "$dir/drained.out")"
[ ! -s "$dir/drained.jsonl" ] || fail "a drained node was calibrated"
run scontrol update nodename=node3 state=resume
await isstate node3 idle || fail "node3 did not come back: $(nodestate node3)"

"$calibrate" history "$log" >"$dir/history" || fail "history failed"
cat "$dir/history"
[ "$(grep -c '^node[123]: ' "$dir/history")" -eq 3 ] || fail "history does not show three hosts"
lap "history of three hosts; a drained node named"

# The runs: an array of six tasks, each for 17 nurses (weight 1: a limit of
# the calibration's median times 0.000063 s, some 1.5 s of CPU time).
cat >"$dir/tasks" <<TASKS
17 $solver $dir/log0 exit 0
17 $solver $dir/log1 busy
17 $solver $dir/log2 stubborn
17 sleep 600.3$$
17 sleep 600.4$$
17 $solver $dir/log5 exit 3
TASKS
runs=$dir/runs
job=$(run "$recipes/submit-runs.sh" --log "$log" --tasks "$dir/tasks" --runs "$runs" \
  --partition kelva --grace 2 --margin 0 --run "$kelvarun" 2>"$dir/submit.err")
cat "$dir/submit.err"
case $job in
  '' | *[!0-9]*) fail "no job: $job"; exit 1 ;;
esac
# A grace that Slurm's KillWait would cut is refused.
run "$recipes/submit-runs.sh" --log "$log" --tasks "$dir/tasks" --runs "$runs" --grace 10 \
  --run "$kelvarun" --print >/dev/null 2>"$dir/grace.err"
[ $? -eq 2 ] && grep -q "not shorter than Slurm's KillWait" "$dir/grace.err" ||
  fail "a grace of KillWait was not refused: $(cat "$dir/grace.err")"

taskstate() {
  run squeue -h -j "${job}_$1" -o %T 2>/dev/null
}
sleeping() {
  pgrep -f "^sleep $1\$" >/dev/null
}
# Task 3 cancelled once its solver sleeps.
await sleeping "600.3$$" || fail "task 3's solver did not start"
run scancel "${job}_3"
# Task 4 ends at Slurm's time limit: its record comes.
await test -s "$runs/$job-4.json" || fail "task 4 did not reach Slurm's time limit"
alldone() {
  [ -z "$(run squeue -h -j "$job" -o %i 2>/dev/null)" ]
}
await alldone || fail "the array did not end: $(run squeue -h -j "$job")"
lap "six runs on three nodes (one cancelled, one at Slurm's time limit)"

# Each run limited by its own node's calibration.
for k in 0 1 2 3 4 5; do
  record=$runs/$job-$k.json
  [ -s "$record" ] || { fail "no record of task $k"; continue; }
  python3 - "$record" "$log" "$k" <<'PY' || fail "task $k's record"
import json, sys
run = json.load(open(sys.argv[1]))
cals = [json.loads(line) for line in open(sys.argv[2])]
k = int(sys.argv[3])
c = run["limit"]["source"]["calibration"]
mine = [x for x in cals if x["machine"]["host"] == run["host"]]
assert len(mine) == 1, "one calibration of %s" % run["host"]
assert c["machine"]["host"] == run["host"], "another host's calibration"
assert c["median_ms"] == mine[0]["median_ms"], "another calibration's median"
e = run["ended"]
want = {0: ("exited", 0), 1: ("limit", 124), 2: ("limit", 137), 3: ("interrupted", 143),
        4: ("interrupted", 143), 5: ("exited", 3)}[k]
assert (e["how"], e["exit_status"]) == want, "task %d ended %s %s" % (k, e["how"], e["exit_status"])
if k == 2:
    assert e["kill_needed"], "no KILL"
if k in (3, 4):
    assert e["interrupted_by"] == 15, "interrupted by %s" % e["interrupted_by"]
print("task %d on %s: %s, exit %d, CPU %.2f s of %.2f s" % (k, run["host"], e["how"], e["exit_status"],
      run["cpu_seconds"], run["limit"]["seconds"]))
PY
done

# The organiser's table of every run.
"$check" --calibration "$log" "$runs"/*.json >"$dir/table"
rc=$?
cat "$dir/table"
"$check" --calibration "$log" --format json "$runs"/*.json >"$dir/table.json"
python3 - "$dir/table.json" "$job" <<'PY' || fail "the checker's verdicts"
import json, sys
rows = {r["run"].rsplit("/", 1)[1]: r for r in json.load(open(sys.argv[1]))}
job = sys.argv[2]
want = {0: "within the limit", 1: "stopped at the limit", 2: "stopped at the limit",
        3: "interrupted", 4: "interrupted", 5: "within the limit"}
for k, outcome in want.items():
    row = rows["%s-%d.json" % (job, k)]
    assert row["outcome"] == outcome, "task %d: %s, not %s" % (k, row["outcome"], outcome)
PY
[ "$rc" -ne 0 ] || fail "the checker said every run was within its limit, with two interrupted"
lap "the checker's table"

"$cluster" down "$dir/c" || fail "the cluster's down left something"
lap "the cluster down, nothing left"
echo "in all: $(($(date +%s) - begin)) s"
exit $status
