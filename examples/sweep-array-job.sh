#!/usr/bin/env bash
# A study as a Slurm array job: each task runs one shard of it into OUT/shards; a job that
# starts after them all merges the shards into OUT/sweep.csv.
#
#   job=$(sbatch --parsable --array=1-16 examples/sweep-array-job.sh STUDY.json OUT)
#   sbatch --dependency=afterok:$job --wrap "build/quarvelin sweep --merge --out OUT STUDY.json OUT/shards"
#
# A task that is run again (requeued, or the array sent once more) continues its shard with
# --resume: no finished run is repeated. QUARVELIN names the tool (default build/quarvelin);
# each task runs its shard's runs on its CPUs (--jobs).
#SBATCH --job-name=quarvelin-sweep
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=8
#SBATCH --time=04:00:00
#SBATCH --output=quarvelin-sweep-%A_%a.log
set -euo pipefail

study="${1:?usage: sweep-array-job.sh STUDY.json [OUT] (as an array job: sbatch --array=1-N)}"
out="${2:-quarvelin-sweep}"
tool="${QUARVELIN:-build/quarvelin}"
index="${SLURM_ARRAY_TASK_ID:?not an array task: sbatch --array=1-N sweep-array-job.sh ...}"
count="${SLURM_ARRAY_TASK_COUNT:?not an array task}"
if [ "${SLURM_ARRAY_TASK_MIN:-1}" != 1 ] || [ "${SLURM_ARRAY_TASK_MAX:-$count}" != "$count" ]; then
  echo "sweep-array-job.sh: the array must be 1-N (task K runs shard K of N)" >&2
  exit 2
fi

shard="$out/shards/sweep.shard-$index-of-$count.csv"
resume=()
[ -s "$shard" ] && resume=(--resume)
exec "$tool" sweep --no-progress --no-plot --jobs "${SLURM_CPUS_PER_TASK:-1}" \
  --shard "$index/$count" "${resume[@]}" --out "$out/shards" "$study"
