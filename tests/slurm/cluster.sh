#!/bin/sh
# Usage: cluster.sh up DIR [NODES]
#        cluster.sh run DIR COMMAND [ARG]...
#        cluster.sh down DIR
# A Slurm cluster on this machine, for the tests: a controller and NODES
# compute nodes (3 by default, node1..nodeN), each daemon in a network
# namespace of its own and a UTS namespace with its own host name, the
# namespaces joined by a bridge in one more. Their addresses (10.77.0.0/24)
# exist only inside those namespaces, so clusters in different folders run
# side by side. munged, slurmctld and every slurmd keep their key, socket,
# configuration, state, logs and pid files in DIR; nothing under /etc is
# written, no system service is started and no cgroup is made. Every
# namespace shares this machine's file systems: a job sees DIR and writes
# to it.
#
# up makes the cluster in DIR (a new or empty folder), waits until sinfo
# shows every node idle, and writes DIR/env, the lines a shell sources to
# reach it (also printed): SLURM_CONF, KELVA_SLURM_RUN (the prefix that runs
# a client such as sbatch or squeue in the controller's namespace),
# KELVA_SLURM_NODES, KELVA_SLURM_PARTITION, KELVA_SLURM_JOBS (the file where
# slurmctld writes a line for every job that ended, with its state and exit
# code). A failed start prints the logs and leaves nothing behind. run runs
# a client that way. down cancels the jobs, stops the daemons, deletes the
# namespaces and fails naming whatever of the cluster was left (killed
# then). Needs root, network namespaces and Debian's slurmctld, slurmd,
# slurm-client and munge; without them it says why and exits 77.
set -u
me=$(basename "$0")
usage="usage: $me up DIR [NODES] | run DIR COMMAND [ARG]... | down DIR"
net=10.77.0          # the cluster's /24
deadline=30          # seconds for any one wait, far above what each takes

# Stops with status 77 (the suite's skip) when this machine cannot hold a
# cluster, saying why.
cannot() {
  echo "$me: cannot make a Slurm cluster here: $*" >&2
  exit 77
}

needs() {
  [ "$(id -u)" -eq 0 ] || cannot "not root"
  for tool in slurmctld slurmd munged mungekey sinfo srun sbatch squeue scontrol scancel ip nsenter unshare; do
    command -v "$tool" >/dev/null 2>&1 ||
      cannot "no $tool (Debian: apt-get install slurmctld slurmd slurm-client munge iproute2 util-linux)"
  done
  # A network and UTS namespace that ends with its process, with what the
  # cluster's network is made of.
  probe=$(unshare --net --uts sh -c 'hostname probe && ip link set lo up &&
    ip link add kelvabr type bridge && ip link add kelvaa type veth peer name kelvab' 2>&1) ||
    cannot "no network namespace with a bridge and veth pairs: $(echo "$probe" | head -n 1)"
}

# The folder named on the command line, absolute. Paths go into slurm.conf
# and munge's socket as they are: only plain characters, and short enough
# for a socket's name.
folder() {
  case $1 in
    '') echo "$me: no folder" >&2; exit 2 ;;
  esac
  abs=$(realpath -m -- "$1") || exit 2
  case $abs in
    *[!A-Za-z0-9._/+-]*)
      echo "$me: $abs: only letters, digits and ._+-/ may be in the folder's path" >&2; exit 2 ;;
  esac
  [ "${#abs}" -le 80 ] || { echo "$me: $abs: longer than 80 characters, too long for munge's socket" >&2; exit 2; }
  echo "$abs"
}

# Reads DIR/env, the cluster's names, into this shell.
known() {
  [ -f "$dir/env" ] || { echo "$me: $dir: no cluster here (no env)" >&2; exit 1; }
  # shellcheck disable=SC1091
  . "$dir/env"
  [ -n "${KELVA_SLURM_PREFIX:-}" ] || { echo "$me: $dir/env: not a cluster's" >&2; exit 1; }
}

# Runs a command in namespace $1's network.
inns() {
  ns=$1
  shift
  nsenter --net="/run/netns/$ns" "$@"
}

client() {
  inns "$KELVA_SLURM_CONTROLLER_NETNS" env SLURM_CONF="$SLURM_CONF" "$@"
}

# The ids of the processes in namespace $1 (none when it is gone).
inside() {
  [ -e "/run/netns/$1" ] && ip netns pids "$1" 2>/dev/null
}

# The pid in pid file $1 when that process is still in namespace $2.
running() {
  [ -s "$1" ] || return 1
  pid=$(cat "$1" 2>/dev/null) && [ -n "$pid" ] || return 1
  inside "$2" | grep -qx "$pid" && echo "$pid"
}

# Waits until command "$@" succeeds, at most $deadline seconds.
await() {
  until "$@"; do
    [ "$(date +%s)" -lt "$((start + deadline))" ] || return 1
    sleep 0.1
  done
}

nojobs() {
  [ -z "$(client squeue -h -o %A 2>/dev/null)" ]
}

# Sends TERM to the daemons of the pid files "$@" (each FILE:NAMESPACE)
# still running, and waits until they have left their namespaces.
stop() {
  stopping=
  for daemon in "$@"; do
    pid=$(running "${daemon%%:*}" "${daemon#*:}") || continue
    kill "$pid" 2>/dev/null
    stopping="$stopping $pid:${daemon#*:}"
  done
  start=$(date +%s)
  # shellcheck disable=SC2086
  await gone $stopping
}

# Whether the processes "$@" (each PID:NAMESPACE) have left their namespaces.
gone() {
  for process in "$@"; do
    ! inside "${process#*:}" | grep -qx "${process%%:*}" || return 1
  done
}

# Takes the cluster of DIR down: its jobs cancelled, the nodes' and the
# controller's daemons stopped, then munge, and whatever is still in a
# namespace of the cluster named ($1 = loud) and killed before the
# namespaces are deleted. Fails if anything was left.
takedown() {
  status=0
  ctl=$KELVA_SLURM_CONTROLLER_NETNS
  if running "$dir/run/slurmctld.pid" "$ctl" >/dev/null; then
    jobs=$(client squeue -h -o %A 2>/dev/null)
    # shellcheck disable=SC2086
    [ -z "$jobs" ] || client scancel $jobs 2>/dev/null
    start=$(date +%s)
    await nojobs || {
      [ "$1" = quiet ] || echo "$me: jobs not ended after $deadline s: $(client squeue -h 2>&1 | tr '\n' ' ')" >&2
      status=1
    }
  fi
  daemons="$dir/run/slurmctld.pid:$ctl"
  for node in $KELVA_SLURM_NODES; do
    daemons="$daemons $dir/run/slurmd-$node.pid:$KELVA_SLURM_PREFIX-$node"
  done
  # shellcheck disable=SC2086
  stop $daemons && stop "$dir/munge/munged.pid:$ctl" || {
    [ "$1" = quiet ] || echo "$me: daemons not ended $deadline s after TERM" >&2
    status=1
  }
  killed=
  for ns in $KELVA_SLURM_NETNS; do
    for pid in $(inside "$ns"); do
      [ "$1" = quiet ] || echo "$me: left in $ns: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)(killed)" >&2
      kill -KILL "$pid" 2>/dev/null
      killed="$killed $pid:$ns"
      status=1
    done
  done
  start=$(date +%s)
  # shellcheck disable=SC2086
  await gone $killed || { [ "$1" = quiet ] || echo "$me: not ended after KILL: $killed" >&2; }
  for ns in $KELVA_SLURM_NETNS; do
    [ ! -e "/run/netns/$ns" ] || ip netns delete "$ns" || status=1
  done
  for ns in $KELVA_SLURM_NETNS; do
    if [ -e "/run/netns/$ns" ]; then
      [ "$1" = quiet ] || echo "$me: namespace $ns is left" >&2
      status=1
    fi
  done
  return $status
}

# What a failed start shows: every log, then the cluster gone.
failed() {
  trap - EXIT INT TERM HUP
  echo "$me: $*" >&2
  for log in "$dir"/log/*; do
    [ -f "$log" ] || continue
    echo "--- $log" >&2
    tail -n 40 "$log" >&2
  done
  takedown quiet
  exit 1
}

up() {
  nodes=${2:-3}
  case $nodes in
    '' | *[!0-9]* | 0*) echo "$me: $nodes: not a number of nodes from 1 to 64" >&2; exit 2 ;;
  esac
  [ "$nodes" -le 64 ] || { echo "$me: $nodes: not a number of nodes from 1 to 64" >&2; exit 2; }
  needs
  mkdir -p "$dir" || exit 1
  [ -z "$(ls -A "$dir")" ] || { echo "$me: $dir: not empty" >&2; exit 1; }

  # The names first, so that a cleanup knows all that there may be.
  prefix=kelva-$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
  names=
  i=1
  while [ "$i" -le "$nodes" ]; do
    names="$names${names:+ }node$i"
    i=$((i + 1))
  done
  netns="$prefix-bridge $prefix-controller"
  for node in $names; do
    netns="$netns $prefix-$node"
  done
  cat >"$dir/env" <<ENV
SLURM_CONF=$dir/slurm.conf
KELVA_SLURM_RUN='nsenter --net=/run/netns/$prefix-controller env SLURM_CONF=$dir/slurm.conf'
KELVA_SLURM_NODES='$names'
KELVA_SLURM_PARTITION=kelva
KELVA_SLURM_JOBS=$dir/log/jobs.log
KELVA_SLURM_PREFIX=$prefix
KELVA_SLURM_CONTROLLER_NETNS=$prefix-controller
KELVA_SLURM_NETNS='$netns'
ENV
  known
  trap 'failed "stopped before the cluster was up"' EXIT
  trap 'exit 1' INT TERM HUP

  mkdir -p "$dir/munge" "$dir/socket" "$dir/state" "$dir/spool" "$dir/run" "$dir/log" || failed "no folders"
  chmod 700 "$dir/munge" && chmod 755 "$dir/socket"
  mungekey --create --keyfile="$dir/munge/munge.key" 2>"$dir/log/mungekey.log" || failed "no munge key"

  cat >"$dir/slurm.conf" <<CONF
ClusterName=kelva
SlurmctldHost=controller($net.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/socket/munge.socket
SlurmctldPort=6817
SlurmdPort=6818
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd-%n.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd-%n.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/log/jobs.log
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
ReturnToService=2
KillWait=10
MailProg=/bin/true
CONF
  i=1
  for node in $names; do
    echo "NodeName=$node NodeAddr=$net.$((10 + i)) CPUs=2 Sockets=1 CoresPerSocket=2 ThreadsPerCore=1 State=UNKNOWN" >>"$dir/slurm.conf"
    i=$((i + 1))
  done
  echo "PartitionName=kelva Nodes=ALL Default=YES MaxTime=INFINITE State=UP" >>"$dir/slurm.conf"

  # The bridge's namespace, and a veth pair from it to each of the others.
  for ns in $netns; do
    ip netns add "$ns" 2>>"$dir/log/network.log" || failed "cannot make namespace $ns"
    ip -n "$ns" link set lo up 2>>"$dir/log/network.log" || failed "no loopback in $ns"
  done
  bridge=$prefix-bridge
  ip -n "$bridge" link add br0 type bridge 2>>"$dir/log/network.log" &&
    ip -n "$bridge" link set br0 up 2>>"$dir/log/network.log" || failed "no bridge"
  i=1
  for host in controller $names; do
    ns=$prefix-$host
    [ "$host" = controller ] && address=$net.1 || address=$net.$((10 + i))
    [ "$host" = controller ] || i=$((i + 1))
    { ip -n "$bridge" link add "v-$host" type veth peer name eth0 netns "$ns" &&
      ip -n "$bridge" link set "v-$host" master br0 up &&
      ip -n "$ns" addr add "$address/24" dev eth0 &&
      ip -n "$ns" link set eth0 up; } 2>>"$dir/log/network.log" || failed "no link to $host"
  done

  ctl=$prefix-controller
  inns "$ctl" munged --force --socket="$dir/socket/munge.socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munged.seed" </dev/null >>"$dir/log/munged.log" 2>&1 || failed "munged did not start"
  inns "$ctl" unshare --uts sh -c 'hostname controller && exec slurmctld -f "$1"' sh "$SLURM_CONF" \
    </dev/null >>"$dir/log/slurmctld.out" 2>&1 || failed "slurmctld did not start"
  for node in $names; do
    mkdir -p "$dir/spool/$node" || failed "no folders"
    inns "$prefix-$node" unshare --uts sh -c 'hostname "$1" && exec slurmd -f "$2"' sh "$node" "$SLURM_CONF" \
      </dev/null >>"$dir/log/slurmd-$node.out" 2>&1 || failed "slurmd of $node did not start"
  done

  start=$(date +%s)
  await allidle || failed "not every node idle after $deadline s: $(client sinfo -h -N -o '%N %t' 2>&1 | tr '\n' ' ')"
  trap - EXIT INT TERM HUP
  cat "$dir/env"
}

allidle() {
  [ "$(client sinfo -h -N -o '%N %t' 2>/dev/null | grep -c ' idle$')" -eq "$nodes" ]
}

[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
command=$1
dir=$(folder "$2") || exit 2
shift 2
case $command in
  up)
    [ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
    up "$dir" "$@"
    ;;
  run)
    [ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
    known
    [ -e "/run/netns/$KELVA_SLURM_CONTROLLER_NETNS" ] || { echo "$me: $dir: the cluster is down" >&2; exit 1; }
    exec nsenter --net="/run/netns/$KELVA_SLURM_CONTROLLER_NETNS" env SLURM_CONF="$SLURM_CONF" "$@"
    ;;
  down)
    [ $# -eq 0 ] || { echo "$usage" >&2; exit 2; }
    known
    takedown loud
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
