#!/usr/bin/env bash
# scripts/parallel-render.sh run locally: a folder of two songs, one with a name a shell
# would misread, each cut into parts, rendered as segments and joined, gives the video of
# a single render of it, and leaves nothing else behind; a failed part fails the run.
# usage: ParallelRenderTest.sh SOURCE_DIR BIN_DIR
set -euo pipefail
source_dir=$1
bin=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumor-parallel-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/run
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
mkdir -p songs out "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
odd="songs/-a \$(touch injected) 'b' \"c\".wav"
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=220:duration=6.5,volume=4" \
  -f lavfi -i "anoisesrc=d=6.5:a=0.3" -filter_complex amix=inputs=2 -ac 2 "$odd"
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=880:duration=2.5" -ac 2 songs/short.flac

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A host list of this machine alone (':' in GNU parallel's terms) goes the way of SSH
# hosts without needing a server.
echo : > hosts
# A frame costs about the same at any size, so few frames keep it quick: at 20 fps the
# first song is 130 frames in two parts (runs of 80 frames), the second one part of 50.
options=(--size 160x120)
LUMOR="$bin/lumor" LUMOR_FPS=20 LUMOR_RENDER_OPTS="${options[*]}" LUMOR_JOBS=3 LUMOR_THREADS=2 \
  "$source_dir/scripts/parallel-render.sh" --sshloginfile hosts --seconds 4 songs out ||
  fail "parallel-render.sh exited $?"
for song in "$odd" songs/short.flac; do
  name=$(basename "$song")
  "$bin/lumor" render "$song" -o "ref-${name%.*}.mp4" --jobs 1 --quiet --fps 20 "${options[@]}"
  "$source_dir/scripts/compare-videos.sh" "ref-${name%.*}.mp4" "out/${name%.*}.mp4" ||
    fail "the joined video of $name is not the single render's"
done
[ ! -e injected ] && [ ! -e songs/injected ] || fail "a song's name ran as a command"
left=$(find out -mindepth 1 -not -name '*.mp4')
[ -z "$left" ] || fail "left in the output folder: $left"

# A part that fails stops the run with an error and leaves no video.
mkdir broken
LUMOR="$bin/lumor" LUMOR_RENDER_OPTS="--size 161x120" \
  "$source_dir/scripts/parallel-render.sh" --parts 2 songs/short.flac broken/short.mp4 2>/dev/null &&
  fail "a render whose parts fail succeeded"
[ -z "$(ls -A broken)" ] || fail "a failed run left $(ls -A broken)"

if [ "$failures" -eq 0 ]; then
  echo "parallel-render: all checks passed"
fi
exit $((failures > 0))
