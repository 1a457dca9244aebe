#!/bin/sh
# Usage: cluster_test.sh
# The Slurm test cluster of cluster.sh for real: up with three nodes, a step
# on all of them, a job held back by an exclusive one on its node until that
# one is cancelled, KillWait as the configuration has it, a drained node;
# then down, and nothing of the cluster left. A second cluster of one node
# shows that down names and kills what a job left behind, and up refuses a
# folder that holds something. Every wait is for an event (a job's state, a
# file a job writes, a node's state), each bounded. Skipped (77) where
# cluster.sh cannot make a cluster.
set -u
script=$(dirname "$0")/cluster.sh
dir=$(mktemp -d)
trap '"$script" down "$dir/one" >/dev/null 2>&1; "$script" down "$dir/three" >/dev/null 2>&1; rm -rf "$dir"' EXIT
trap 'exit 1' INT TERM HUP
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The test's own waits end a minute after it began, whatever they wait for.
end=$(($(date +%s) + 60))

# Waits until command "$@" succeeds, at most until the end.
await() {
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Runs a client of cluster $1 until it ends, or at most until the end.
client() {
  cluster=$1
  shift
  left=$((end - $(date +%s)))
  [ "$left" -gt 0 ] || left=1
  timeout "$left" "$script" run "$dir/$cluster" "$@"
}

run() {
  client three "$@"
}

state() {
  run squeue -h -j "$1" -o %T 2>/dev/null
}

isstate() {
  [ "$(state "$1")" = "$2" ]
}

# The state of node $1 in sinfo's short form.
nodestate() {
  run sinfo -h -o '%n %t' | sed -n "s/^$1 //p"
}

isnodestate() {
  [ "$(nodestate "$1")" = "$2" ]
}

exists() {
  [ -e "$1" ]
}

# The network namespaces of the cluster that is up, by their inodes, which
# outlast their names.
namespaces() {
  for ns in $KELVA_SLURM_NETNS; do
    stat -L -c %i "/run/netns/$ns"
  done
}

# What is left of the cluster whose names begin with $1 and whose network
# namespaces are $2: its namespaces' names, and every process still in one
# of them.
leftover() {
  ip netns list | grep "^$1-"
  for proc in /proc/[0-9]*; do
    link=$(readlink "$proc/ns/net" 2>/dev/null) || continue
    for inode in $2; do
      [ "$link" != "net:[$inode]" ] || echo "${proc#/proc/} $(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null)"
    done
  done
}

ms() {
  echo $(($(date +%s%N) / 1000000))
}

begun=$(ms)
"$script" up "$dir/three" >"$dir/up.out" 2>&1
up=$?
if [ $up -ne 0 ]; then
  cat "$dir/up.out"
  exit $up  # 77 when this machine cannot hold a cluster
fi
echo "up in $(($(ms) - begun)) ms:"
cat "$dir/up.out"
# shellcheck disable=SC1091
. "$dir/three/env"
prefix=$KELVA_SLURM_PREFIX
inodes=$(namespaces)

# A step on every node: each runs in its node's UTS namespace.
hosts=$(run srun -N3 hostname | sort | tr '\n' ' ')
[ "$hosts" = "node1 node2 node3 " ] || fail "srun -N3 hostname gave: $hosts"
names=$(run srun -N3 sh -c 'echo "$SLURMD_NODENAME=$(hostname)"' | sort | tr '\n' ' ')
[ "$names" = "node1=node1 node2=node2 node3=node3 " ] || fail "SLURMD_NODENAME and hostname: $names"

# An exclusive job on node1, then another for node1 that must wait for it;
# each writes a file when it runs, in the folder every namespace shares.
first=$(run sbatch --parsable --exclusive -w node1 -o "$dir/first.out" \
  --wrap "echo \$SLURM_JOB_ID >$dir/first.runs; exec sleep 300")
[ -n "$first" ] || fail "sbatch of the exclusive job failed"
await exists "$dir/first.runs" || fail "the exclusive job never ran: $(cat "$dir/first.out" 2>&1)"
second=$(run sbatch --parsable -w node1 -o "$dir/second.out" --wrap "echo \$SLURM_JOB_ID >$dir/second.runs")
[ -n "$second" ] || fail "sbatch of the second job failed"
await isstate "$second" PENDING || fail "the second job not pending: $(state "$second")"
await eval '[ "$(run squeue -h -j "$second" -o %r)" = Resources ]' ||
  fail "the second job pending for $(run squeue -h -j "$second" -o %r), not Resources"
echo "job $second pending for $(run squeue -h -j "$second" -o %r) while job $first runs on node1"
isstate "$first" RUNNING || fail "the exclusive job not running: $(state "$first")"
[ ! -e "$dir/second.runs" ] || fail "the second job ran beside the exclusive one"
[ "$(nodestate node1)" = alloc ] || fail "node1 of one exclusive job is $(nodestate node1), not alloc"
run scancel "$first" || fail "scancel $first failed"
await exists "$dir/second.runs" || fail "the second job never ran after the first was cancelled: $(state "$second")"
await eval '[ -z "$(state "$second")" ] || isstate "$second" COMPLETED' || fail "the second job did not end"
grep -q "^JobId=$first .* JobState=CANCELLED " "$KELVA_SLURM_JOBS" || fail "job $first not logged as cancelled"
grep -q "^JobId=$second .* JobState=COMPLETED " "$KELVA_SLURM_JOBS" || fail "job $second not logged as completed"
[ "$(cat "$dir/first.runs")" = "$first" ] && [ "$(cat "$dir/second.runs")" = "$second" ] ||
  fail "the jobs wrote other ids: $(cat "$dir/first.runs" "$dir/second.runs")"

# KillWait in force, as the configuration says.
killwait=$(run scontrol show config | grep '^KillWait ')
echo "$killwait"
configured=$(sed -n 's/^KillWait=//p' "$SLURM_CONF")
[ -n "$configured" ] && echo "$killwait" | grep -q "= $configured sec\$" ||
  fail "KillWait $killwait, configured $configured"

# A drained node, the others not.
run scontrol update nodename=node3 state=drain reason=test || fail "no drain"
await isnodestate node3 drain || fail "node3 is $(nodestate node3), not drain"
for node in node1 node2; do
  isnodestate "$node" idle || fail "$node is $(nodestate "$node") beside the drained node3"
done
run sinfo -h -o '%n %t'
run sinfo -h -R | grep -q '^test ' || fail "no reason test: $(run sinfo -h -R)"

begun=$(ms)
"$script" down "$dir/three" >"$dir/down.out" 2>&1 || fail "down failed: $(cat "$dir/down.out")"
echo "down in $(($(ms) - begun)) ms"
[ ! -s "$dir/down.out" ] || fail "down said: $(cat "$dir/down.out")"
left=$(leftover "$prefix" "$inodes")
[ -z "$left" ] || fail "left after down: $left"
"$script" run "$dir/three" true 2>/dev/null && fail "a client ran on a cluster that is down"

# up into a folder that holds something refuses it and leaves it as it was.
mkdir "$dir/kept" && echo kept >"$dir/kept/file"
"$script" up "$dir/kept" 1 >"$dir/kept.out" 2>&1 && fail "up into a folder that is not empty"
[ "$(ls -A "$dir/kept")" = file ] && [ "$(cat "$dir/kept/file")" = kept ] || fail "up changed a folder it refused"

# One node, whose job leaves a process that ignores TERM after its script
# has ended: down kills it, names it, and fails.
"$script" up "$dir/one" 1 >"$dir/one.out" 2>&1 || fail "up with one node: $(cat "$dir/one.out")"
# shellcheck disable=SC1091
. "$dir/one/env"
prefix=$KELVA_SLURM_PREFIX
inodes=$(namespaces)
[ "$KELVA_SLURM_NODES" = node1 ] || fail "one node, but nodes $KELVA_SLURM_NODES"
job=$(client one sbatch --parsable -o /dev/null \
  --wrap "sh -c 'trap \"\" TERM; echo \$\$ >$dir/stray.pid; exec sleep 300' & while [ ! -s $dir/stray.pid ]; do sleep 0.1; done")
[ -n "$job" ] || fail "sbatch on one node failed"
await exists "$dir/stray.pid" || fail "job $job never left its process"
await eval 'grep -q "^JobId=$job .* JobState=COMPLETED " "$KELVA_SLURM_JOBS"' || fail "job $job did not complete"
stray=$(cat "$dir/stray.pid")
"$script" down "$dir/one" >"$dir/down.out" 2>&1 && fail "down with a process left succeeded"
cat "$dir/down.out"
grep -q "left in $prefix-node1: $stray sleep 300 (killed)" "$dir/down.out" || fail "down did not name process $stray"
left=$(leftover "$prefix" "$inodes")
[ -z "$left" ] || fail "left after down: $left"
exit $status
