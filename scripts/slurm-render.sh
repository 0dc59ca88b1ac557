#!/usr/bin/env bash
# usage: slurm-render.sh SONG OUT [PARTS]
#
# Renders SONG (--demo: the built-in demo tune) to the video OUT on a Slurm cluster:
# 'lumor plan' cuts the render into PARTS parts (default: parts of about a minute), a
# job array renders one part a task with 'lumor render --frames A:B --segment', and a
# job that starts once every task has succeeded (--dependency=afterok) joins them with
# 'lumor join'. It prints the two job ids and returns; 'squeue' follows them.
#
# Every node must see the same files at the same paths, in a shared folder:
#   - SONG;
#   - OUT's folder, which also holds the parts folder (OUT.parts/ beside OUT, unless
#     LUMOR_PARTS_DIR names another), with the plan, the parts and each task's log;
#   - lumor with Lumor.so beside it (or LUMOR_PLUGIN), and kestrel7.ini beside Lumor.so,
#     so every part is drawn with the same settings; the folder must be writable, or
#     the plug-in reads each user's own kestrel7.ini instead.
# After a successful join the parts are removed; the logs stay in the parts folder.
#
# Environment:
#   LUMOR               the lumor program (default: lumor on PATH, else this tree's build)
#   LUMOR_PLUGIN        the plug-in to render with (lumor's --plugin)
#   LUMOR_FPS           frames per second (default 60)
#   LUMOR_RENDER_OPTS   more options for every part, split at blanks, like
#                       "--size 1280x720 --crf 18" (not --frames, --fps or -o)
#   LUMOR_JOIN_OPTS     more options for lumor join, split at blanks
#   LUMOR_CPUS          processor cores per task (default 4), also llvmpipe's threads
#   LUMOR_SBATCH_OPTS   more options for both sbatch calls, split at blanks, like
#                       "--partition=render --time=2:00:00"; sbatch's own SBATCH_*
#                       variables work as well
#   LUMOR_PARTS_DIR     the parts folder (default OUT.parts)
set -euo pipefail

die() {
  echo "slurm-render: $*" >&2
  exit 1
}

# The task and join steps are this script again, run by Slurm with these markers. Every
# path travels as an argument of its own and is never evaluated by a shell.
if [ "${1:-}" = --slurm-task ] || [ "${1:-}" = --slurm-join ]; then
  step=$1 lumor=$2 parts=$3 song=$4 out=$5
  shift 5
  [ "${1:-}" = -- ] && shift
  # No song is the demo tune.
  song_args=() audio_args=()
  [ -z "$song" ] || song_args=("$song") audio_args=(--audio "$song")
  export LP_NUM_THREADS=${SLURM_CPUS_PER_TASK:-${LP_NUM_THREADS:-4}}
  if [ "$step" = --slurm-task ]; then
    id=${SLURM_ARRAY_TASK_ID:?not run as a task of a Slurm job array}
    frames=""
    while read -r index range _; do
      [ "$index" = "$id" ] && frames=$range
    done < "$parts/plan.txt"
    [ -n "$frames" ] || die "no part $id in $parts/plan.txt"
    part=$(printf '%s/part-%04d.mkv' "$parts" "$id")
    echo "slurm-render: part $id, frames $frames, on $(hostname)"
    exec "$lumor" render "${song_args[@]}" -o "$part" --frames "$frames" --segment --quiet "$@"
  fi
  join=()
  while read -r index _; do
    join+=("$(printf '%s/part-%04d.mkv' "$parts" "$index")")
  done < "$parts/plan.txt"
  "$lumor" join "${join[@]}" "${audio_args[@]}" -o "$out" "$@"
  rm -f -- "${join[@]}"
  echo "slurm-render: wrote $out"
  exit 0
fi

help() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  help
  exit 0
fi
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  help >&2
  exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
self=$here/$(basename "${BASH_SOURCE[0]}")
lumor=${LUMOR:-$(command -v lumor || echo "$here/../build/release/bin/lumor")}
[ -x "$lumor" ] || die "no lumor at $lumor (set LUMOR)"
command -v sbatch >/dev/null || die "sbatch is not on PATH"
lumor=$(realpath -- "$lumor")
"$lumor" join --help >/dev/null 2>&1 || die "$lumor has no join command"

song=""
if [ "$1" != --demo ]; then
  [ -f "$1" ] || die "no song $1"
  song=$(realpath -- "$1")
fi
out=$(realpath -m -- "$2")
[ -d "$(dirname "$out")" ] || die "no folder $(dirname "$out") for $2"
case $out in
  *.mp4 | *.mkv | *.webm | *.mov) ;;
  *) die "$2 is not a video: it ends in .mp4, .mkv, .webm or .mov" ;;
esac
parts=$(realpath -m -- "${LUMOR_PARTS_DIR:-$out.parts}")

plan_options=(--fps "${LUMOR_FPS:-60}")
if [ $# -ge 3 ]; then
  [[ $3 =~ ^[1-9][0-9]*$ ]] || die "PARTS must be a whole number above 0, got $3"
  plan_options+=(--parts "$3")
else
  plan_options+=(--seconds 60)
fi
read -ra render_options <<< "${LUMOR_RENDER_OPTS:-}"
read -ra join_options <<< "${LUMOR_JOIN_OPTS:-}"
read -ra sbatch_options <<< "${LUMOR_SBATCH_OPTS:-}"
render_options+=(--fps "${LUMOR_FPS:-60}")
if [ -n "${LUMOR_PLUGIN:-}" ]; then
  plugin=$(realpath -- "$LUMOR_PLUGIN")
  render_options+=(--plugin "$plugin")
fi

mkdir -p -- "$parts"
# The plan is written once, whole, before any task can read it.
"$lumor" plan ${song:+"$song"} "${plan_options[@]}" > "$parts/plan.txt.new"
mv -- "$parts/plan.txt.new" "$parts/plan.txt"
count=$(wc -l < "$parts/plan.txt")
[ "$count" -ge 1 ] || die "lumor plan gave no parts"

# Slurm reads % in a log's name as a pattern; %% is a plain %.
logs=${parts//%/%%}
array=$(sbatch --parsable --job-name=lumor-part --array="0-$((count - 1))" \
  --cpus-per-task="${LUMOR_CPUS:-4}" --ntasks=1 --output="$logs/part-%a.log" \
  "${sbatch_options[@]}" \
  "$self" --slurm-task "$lumor" "$parts" "$song" "$out" -- "${render_options[@]}")
array=${array%%;*}
join=$(sbatch --parsable --job-name=lumor-join --dependency="afterok:$array" \
  --kill-on-invalid-dep=yes --ntasks=1 --output="$logs/join.log" \
  "${sbatch_options[@]}" \
  "$self" --slurm-join "$lumor" "$parts" "$song" "$out" -- "${join_options[@]}")
join=${join%%;*}
echo "slurm-render: $count parts in job array $array, joined by job $join into $out"
echo "slurm-render: logs in $parts"
