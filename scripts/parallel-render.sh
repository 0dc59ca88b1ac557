#!/usr/bin/env bash
# usage: parallel-render.sh [--sshloginfile FILE] [--parts N | --seconds S] SONG OUT
#        parallel-render.sh [--sshloginfile FILE] [--parts N | --seconds S] FOLDER OUTDIR
#
# Renders SONG (--demo: the built-in demo tune) to the video OUT with GNU parallel:
# 'lumor plan' cuts the render into parts (default: --seconds 30, parts of about half a
# minute), each part is rendered by 'lumor render --frames A:B --segment' as a job of
# its own, and 'lumor join' puts them together with the song's audio. With a FOLDER,
# every song in it (not in its subfolders) becomes OUTDIR/NAME.mp4 (LUMOR_FORMAT for
# another container), and the parts of all the songs share the job slots.
#
# Without --sshloginfile the jobs run on this machine. With it, they run over SSH on the
# hosts the file lists (one a line, as GNU parallel reads them; ':' is this machine).
# Every host then needs the same files at the same paths, in a shared folder:
#   - the songs;
#   - the output folder, which holds the parts while they are made
#     (a hidden .lumor-farm-XXXXXX folder, removed however the run ends, and after a
#     kill -9 by the next run in that folder);
#   - lumor with Lumor.so beside it (or LUMOR_PLUGIN), and kestrel7.ini beside Lumor.so,
#     so every part is drawn with the same settings; the folder must be writable, or
#     the plug-in reads each user's own kestrel7.ini instead.
# The parts are joined on this machine. A line is printed as each part is done; Ctrl-C
# or SIGTERM stops every part and prints "interrupted".
#
# Environment:
#   LUMOR               the lumor program (default: lumor on PATH, else this tree's build)
#   LUMOR_PLUGIN        the plug-in to render with (lumor's --plugin)
#   LUMOR_FPS           frames per second (default 60)
#   LUMOR_RENDER_OPTS   more options for every part, split at blanks, like
#                       "--size 1280x720 --crf 18" (not --frames, --fps or -o)
#   LUMOR_JOIN_OPTS     more options for lumor join, split at blanks
#   LUMOR_FORMAT        the container of a folder's videos: mp4 (default), mkv, webm, mov
#   LUMOR_JOBS          jobs at once on each host, as parallel's --jobs (default 50%,
#                       half its cores)
#   LUMOR_THREADS       llvmpipe's threads in each job (default 2)
set -euo pipefail

die() {
  echo "parallel-render: $*" >&2
  exit 1
}
help() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
usage() {
  echo "parallel-render: $*" >&2
  help >&2
  exit 2
}

login_file=""
split=(--seconds 30)
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) help; exit 0 ;;
    --sshloginfile) [ $# -ge 2 ] || usage "--sshloginfile needs a FILE"; login_file=$2; shift 2 ;;
    --parts | --seconds) [ $# -ge 2 ] || usage "$1 needs a value"; split=("$1" "$2"); shift 2 ;;
    --) shift; break ;;
    --demo) break ;;
    -*) usage "unknown option $1" ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || usage "give SONG OUT or FOLDER OUTDIR"
# A name join cannot write is refused before any part is rendered.
if [ ! -d "$1" ]; then
  case ${2,,} in
    *.mp4 | *.mkv | *.webm | *.mov) ;;
    *) echo "parallel-render: cannot write $2: a video ends in .mp4, .mkv, .webm or .mov" >&2; exit 2 ;;
  esac
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lumor=${LUMOR:-$(command -v lumor || echo "$here/../build/release/bin/lumor")}
[ -x "$lumor" ] || die "no lumor at $lumor (set LUMOR)"
lumor=$(realpath -- "$lumor")
command -v parallel >/dev/null || die "GNU parallel is not installed (apt-get install parallel)"
if [ -n "$login_file" ]; then
  [ -r "$login_file" ] || die "cannot read $login_file"
  login_file=$(realpath -- "$login_file")
fi

# The songs and where each goes.
songs=()
outputs=()
if [ -d "$1" ]; then
  format=${LUMOR_FORMAT:-mp4}
  case $format in mp4 | mkv | webm | mov) ;; *) die "LUMOR_FORMAT must be mp4, mkv, webm or mov" ;; esac
  outdir=$(realpath -m -- "$2")
  mkdir -p -- "$outdir"
  while IFS= read -r -d '' song; do
    name=$(basename -- "$song")
    songs+=("$song")
    outputs+=("$outdir/${name%.*}.$format")
  done < <(find "$(realpath -- "$1")" -mindepth 1 -maxdepth 1 -type f ! -name '.*' \
             -regextype posix-extended \
             -iregex '.*\.(wav|flac|mp3|ogg|oga|opus|m4a|aac|wma|aif|aiff|ape|wv|mka)' \
             -print0 | sort -z)
  [ ${#songs[@]} -gt 0 ] || die "no songs in $1"
elif [ "$1" = --demo ]; then
  songs=("")  # no song is the demo tune
  outputs=("$(realpath -m -- "$2")")
  outdir=$(dirname -- "${outputs[0]}")
  [ -d "$outdir" ] || die "no folder $outdir for $2"
else
  [ -f "$1" ] || die "no song or folder $1"
  songs=("$(realpath -- "$1")")
  outputs=("$(realpath -m -- "$2")")
  outdir=$(dirname -- "${outputs[0]}")
  [ -d "$outdir" ] || die "no folder $outdir for $2"
fi
# Two songs with one name but another extension would write the same video.
if [ "$(printf '%s\n' "${outputs[@]}" | sort | uniq -d)" != "" ]; then
  die "two songs would write $(printf '%s\n' "${outputs[@]}" | sort | uniq -d | head -1)"
fi

fps=${LUMOR_FPS:-60}
read -ra render_options <<< "${LUMOR_RENDER_OPTS:-}"
read -ra join_options <<< "${LUMOR_JOIN_OPTS:-}"
render_options+=(--fps "$fps")
if [ -n "${LUMOR_PLUGIN:-}" ]; then
  render_options+=(--plugin "$(realpath -- "$LUMOR_PLUGIN")")
fi

# The parts, under a hidden folder that goes however the run ends. Its .owner is locked
# while the run, or a part of it, lives: the folders of runs killed outright are found
# free and removed by the next run here.
for dead in "$outdir"/.lumor-farm-??????; do
  [ -f "$dead/.owner" ] && flock -n "$dead/.owner" true 2>/dev/null && rm -rf -- "$dead"
done
work=$(mktemp -d "$outdir/.lumor-farm-XXXXXX")
exec {owner}> "$work/.owner.new"
flock -n "$owner"
mv -- "$work/.owner.new" "$work/.owner"
runner=""
stopping=""
cleanup() {
  [ -z "$runner" ] || { kill -TERM "$runner" 2>/dev/null; wait "$runner" 2>/dev/null || true; }
  rm -rf -- "$work"
}
interrupted() {
  # Once: the parts' own messages of the stop say no more than this line.
  [ -z "$stopping" ] || return 0
  stopping=$1
  trap '' INT TERM
  echo "parallel-render: interrupted" >&2
  exit "$1"
}
trap cleanup EXIT
trap 'interrupted 130' INT
trap 'interrupted 143' TERM

# Three fields a job, each ended by NUL, so any name goes through as it is: the song,
# the part file and the frames. The demo tune has no song; its field holds --quiet, which
# every part is given anyway.
jobs=$work/jobs
: > "$jobs"
for i in "${!songs[@]}"; do
  mkdir "$work/$i"
  "$lumor" plan ${songs[$i]:+"${songs[$i]}"} "${split[@]}" --fps "$fps" > "$work/$i/plan.txt"
  while read -r index frames _; do
    printf '%s\0%s\0%s\0' "${songs[$i]:---quiet}" \
      "$(printf '%s/%d/part-%04d.mkv' "$work" "$i" "$index")" "$frames" >> "$jobs"
  done < "$work/$i/plan.txt"
done
count=$(tr -cd '\0' < "$jobs" | wc -c)
echo "parallel-render: ${#songs[@]} song(s) in $((count / 3)) parts"

remote=()
[ -z "$login_file" ] || remote=(--sshloginfile "$login_file")
# -q keeps every argument as it is, on this machine and through SSH. A stopped run gives
# each lumor a TERM and the time to remove what it had half written; parallel gets a TERM
# when this script dies, even by kill -9, and stops its parts so. Each part that is done
# prints its line, which parallel passes on as the part ends.
# shellcheck disable=SC2016 # the line's words are the inner shell's
setpriv --pdeathsig TERM \
  parallel --will-cite -q --null -N 3 -a "$jobs" --halt now,fail=1 --jobs "${LUMOR_JOBS:-50%}" \
  --termseq TERM,3000,TERM,1000,KILL,25 --joblog "$work/joblog" "${remote[@]}" \
  sh -c '"$@" && echo "parallel-render: part $0 of '"$((count / 3))"' done"' {#} \
  env LP_NUM_THREADS="${LUMOR_THREADS:-2}" "$lumor" render {1} -o {2} --frames {3} \
  --segment --quiet "${render_options[@]}" &
runner=$!
status=0
wait "$runner" || status=$?
runner=""
[ -z "$stopping" ] || exit "$stopping"
if [ "$status" -ne 0 ]; then
  # Started with SIGINT ignored (by a shell's '&', or a job runner), this script never
  # sees Ctrl-C, but parallel does and stops the parts: when every part that failed was
  # stopped (lumor's 130 and 143, or a signal), the run was interrupted.
  if awk -F '\t' 'NR > 1 && ($7 != 0 || $8 != 0) && $7 != 130 && $7 != 143 && $8 == 0 { bad = 1 }
                   END { exit bad }' "$work/joblog"; then
    interrupted 130
  fi
  die "a part failed (parallel exited $status)"
fi

for i in "${!songs[@]}"; do
  parts=()
  while read -r index _; do
    parts+=("$(printf '%s/%d/part-%04d.mkv' "$work" "$i" "$index")")
  done < "$work/$i/plan.txt"
  "$lumor" join "${parts[@]}" ${songs[$i]:+--audio "${songs[$i]}"} -o "${outputs[$i]}" "${join_options[@]}"
  rm -rf -- "${work:?}/$i"
  echo "parallel-render: wrote ${outputs[$i]}"
done
