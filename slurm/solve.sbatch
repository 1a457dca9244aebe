#!/bin/sh
#SBATCH --job-name=kelva-solve
#SBATCH --nodes=1
#SBATCH --exclusive
# One solver run of a competition's job array, for the allowance of the node
# it lands on: submit-runs.sh submits it, with the array's size, the time
# limit and these in the environment:
#   KELVA_TASKS   a file of tasks, a line each: "NURSES COMMAND [ARG]..."
#                 (the task of array index i is its line i + 1, blank lines
#                 aside)
#   KELVA_LOG     the fleet's log of calibrations (calibrate-nodes.sh's)
#   KELVA_RUNS    the folder for the runs' records, named JOB-TASK.json
#   KELVA_GRACE   kelva-run's --grace
#   KELVA_RUN     kelva-run as the nodes find it
# kelva-run takes this node's newest valid calibration in the log, so each
# task is limited by its own node's allowance whichever node it gets.
set -u
line=$(awk -v n="$((SLURM_ARRAY_TASK_ID + 1))" 'NF && ++k == n' "$KELVA_TASKS")
[ -n "$line" ] || { echo "no task $SLURM_ARRAY_TASK_ID in $KELVA_TASKS" >&2; exit 125; }
# shellcheck disable=SC2086 # the task's words, as the file gives them
set -- $line
nurses=$1
shift
exec "$KELVA_RUN" --nurses "$nurses" --calibration "$KELVA_LOG" --grace "$KELVA_GRACE" \
  --record "$KELVA_RUNS/$SLURM_ARRAY_JOB_ID-$SLURM_ARRAY_TASK_ID.json" -- "$@"
