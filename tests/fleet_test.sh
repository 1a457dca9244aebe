#!/bin/sh
# Usage: fleet_test.sh KELVA_CALIBRATE
# The fleet recipe for real: GNU parallel runs kelva-calibrate on two hosts
# over ssh at once, each host's record appended as one line to one history,
# then history and compare read it. The hosts are two ssh servers started
# here on 127.0.0.1 only, with keys made for the test; they log in as the
# user running it. Needs sshd (Debian: openssh-server), ssh, parallel.
set -u
calibrate=$(realpath "$1")  # the same path on the hosts, both this machine
for tool in /usr/sbin/sshd ssh ssh-keygen parallel; do
  command -v "$tool" >/dev/null || { echo "no $tool here"; exit 77; }
done
dir=$(mktemp -d)
pids=
trap 'for p in $pids; do kill "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT
ssh-keygen -q -t ed25519 -N '' -C kelva-test-host -f "$dir/hostkey"
ssh-keygen -q -t ed25519 -N '' -C kelva-test-user -f "$dir/userkey"
cp "$dir/userkey.pub" "$dir/authorized_keys"
chmod 600 "$dir/authorized_keys"
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd  # its privilege separation's empty folder
user=$(id -un)
: >"$dir/ssh_config"

# An ssh server on a free port of 127.0.0.1 for host NAME, its login in the
# ssh configuration that parallel's ssh reads.
serve() {
  name=$1
  port=$(( 20000 + ($$ * 7 + $2 * 101) % 30000 ))
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    cat >"$dir/sshd_$name" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $dir/hostkey
AuthorizedKeysFile $dir/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
PidFile $dir/sshd_$name.pid
CONF
    : >"$dir/sshd_$name.log"
    /usr/sbin/sshd -D -f "$dir/sshd_$name" -E "$dir/sshd_$name.log" &
    pid=$!
    # Until it says it listens, or that the port is taken, or it ended.
    until grep -q -e "Server listening" -e "Bind to port" "$dir/sshd_$name.log"; do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if grep -q "Server listening" "$dir/sshd_$name.log"; then
      pids="$pids $pid"
      cat >>"$dir/ssh_config" <<CONF
Host $name
  HostName 127.0.0.1
  Port $port
  User $user
  IdentityFile $dir/userkey
  IdentitiesOnly yes
  UserKnownHostsFile $dir/known_hosts
  StrictHostKeyChecking accept-new
  BatchMode yes
  LogLevel ERROR
CONF
      return 0
    fi
    kill "$pid" 2>/dev/null
    port=$((port + 1))
  done
  echo "no ssh server for $name:"
  cat "$dir/sshd_$name.log"
  exit 1
}
serve alpha 1
serve beta 2

# The recipe: on every host at once, a calibration whose record comes back
# as one line, appended to one history.
parallel --will-cite --nonall --ssh "ssh -F $dir/ssh_config" --sshlogin alpha,beta \
  "'$calibrate' --runs 1 --note \"fleet host \$PARALLEL_SSHHOST\" --append -" \
  >>"$dir/fleet.jsonl" 2>"$dir/parallel.err" || { echo "parallel failed:"; cat "$dir/parallel.err"; exit 1; }

status=0
[ "$(wc -l <"$dir/fleet.jsonl")" -eq 2 ] || { echo "not two records:"; cat "$dir/fleet.jsonl"; status=1; }
for host in alpha beta; do
  grep -q "\"notes\":\[\"fleet host $host\"\]" "$dir/fleet.jsonl" || { echo "no record from $host"; status=1; }
done
"$calibrate" history "$dir/fleet.jsonl" >"$dir/history" || { echo "history failed"; status=1; }
cat "$dir/history"
[ "$(grep -c '^20' "$dir/history")" -eq 2 ] || { echo "not two calibrations in the history"; status=1; }
"$calibrate" compare "$dir/fleet.jsonl" >"$dir/compare" || { echo "compare failed"; status=1; }
cat "$dir/compare"
grep -q '^verdict: ' "$dir/compare" || { echo "no verdict"; status=1; }
exit $status
