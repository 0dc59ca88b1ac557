#!/usr/bin/env bash
# scripts/parallel-render.sh run locally: a folder of two songs, one with a name a shell
# would misread, each cut into parts, rendered as segments and joined, gives the video of
# a single render of it, and leaves nothing else behind; a failed part fails the run.
# The output's name is checked before any part, each finished part prints a line, Ctrl-C
# says "interrupted" and stops every part, and the work folder of a run killed outright
# stops its parts and is removed by the next run.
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
  "$source_dir/scripts/parallel-render.sh" --sshloginfile hosts --seconds 4 songs out > run.log ||
  fail "parallel-render.sh exited $?"
[ "$(grep -c '^parallel-render: part [0-9]* of 3 done$' run.log)" -eq 3 ] ||
  fail "not one line for each of the 3 parts: $(cat run.log)"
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

# A name join cannot write is refused before any part is rendered.
mkdir named
code=0
LUMOR="$bin/lumor" "$source_dir/scripts/parallel-render.sh" songs/short.flac named/x.avi \
  > named.log 2>&1 || code=$?
[ "$code" -eq 2 ] && grep -q 'cannot write named/x.avi' named.log && ! grep -q parts named.log ||
  fail "x.avi was not refused first (exit $code): $(cat named.log)"
[ -z "$(ls -A named)" ] || fail "a refused name left $(ls -A named)"

# Waits until a part of the run whose output folder is $1 is being drawn; then until
# nothing of it is left (parallel puts each part in a process group of its own).
running() { pgrep -f -- "$PWD/$1/.lumor-farm-" > /dev/null; }
wait_for_part() {
  for _ in $(seq 300); do
    pgrep -f -- "lumor render .*$PWD/$1/.lumor-farm-" > /dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_for_nothing() {
  for _ in $(seq 300); do
    running "$1" || return 0
    sleep 0.1
  done
  return 1
}

# Ctrl-C reaches the script's process group, as at a terminal, whether the script may
# catch it or not (a shell starts a background job with SIGINT ignored): the run says
# it was interrupted, not that a part failed, and leaves no part and no process behind.
for catch in yes no; do
  mkdir "stopped-$catch"
  start=(setsid)
  [ "$catch" = no ] || start+=(env --default-signal=INT)
  LUMOR="$bin/lumor" LUMOR_RENDER_OPTS="--size 160x120" LUMOR_JOBS=2 \
    "${start[@]}" "$source_dir/scripts/parallel-render.sh" --parts 4 --demo \
    "stopped-$catch/demo.mp4" > "stopped-$catch.log" 2>&1 &
  group=$!
  wait_for_part "stopped-$catch" || fail "no part of the run to stop started"
  kill -INT -- "-$group"
  code=0
  wait "$group" || code=$?
  [ "$code" -eq 130 ] && grep -q '^parallel-render: interrupted$' "stopped-$catch.log" &&
    ! grep -q 'a part failed' "stopped-$catch.log" ||
    fail "Ctrl-C ($catch) gave exit $code: $(cat "stopped-$catch.log")"
  wait_for_nothing "stopped-$catch" ||
    fail "left running after Ctrl-C: $(pgrep -a -f "$PWD/stopped-$catch/")"
  [ -z "$(ls -A "stopped-$catch")" ] || fail "Ctrl-C left $(ls -A "stopped-$catch")"
done

# kill -9 of the script: its parallel stops the parts, and the next run in the folder
# removes the dead run's work folder.
mkdir killed
LUMOR="$bin/lumor" LUMOR_RENDER_OPTS="--size 160x120" LUMOR_JOBS=2 \
  "$source_dir/scripts/parallel-render.sh" --parts 4 --demo killed/demo.mp4 > killed.log 2>&1 &
script=$!
wait_for_part killed || fail "no part of the run to kill started"
kill -KILL "$script"
wait "$script" 2> /dev/null || true
wait_for_nothing killed || fail "left running after kill -9: $(pgrep -a -f "$PWD/killed/")"
[ -n "$(find killed -name '.lumor-farm-*')" ] || fail "kill -9 left no work folder to find"
LUMOR="$bin/lumor" LUMOR_FPS=20 LUMOR_RENDER_OPTS="${options[*]}" \
  "$source_dir/scripts/parallel-render.sh" --parts 1 songs/short.flac killed/short.mp4 > /dev/null ||
  fail "the run after a kill -9 failed"
[ "$(ls -A killed)" = short.mp4 ] || fail "the run after a kill -9 left $(ls -A killed)"

if [ "$failures" -eq 0 ]; then
  echo "parallel-render: all checks passed"
fi
exit $((failures > 0))
