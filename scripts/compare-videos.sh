#!/usr/bin/env bash
# usage: compare-videos.sh REFERENCE VIDEO
#
# Checks that VIDEO shows what REFERENCE shows, as a render farm's joined video must
# show what a single render does: the same number of video frames, each decoding to the
# same pixels (FFmpeg's framemd5 of every frame), and an audio stream of the same length
# within one frame. Prints one line a check; exits 1 at the first that fails.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: compare-videos.sh REFERENCE VIDEO" >&2
  exit 2
fi
for video in "$1" "$2"; do
  [ -f "$video" ] || { echo "compare-videos: no file $video" >&2; exit 1; }
  ffprobe -v error -select_streams v:0 -show_entries stream=index -of csv=p=0 "$video" | grep -q . ||
    { echo "compare-videos: $video has no video stream" >&2; exit 1; }
done

fail() {
  echo "compare-videos: $*" >&2
  exit 1
}

# The hash of each decoded frame, in order: framemd5's last field.
frame_hashes() {
  ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -f framemd5 - | grep -v '^#' | awk -F', *' '{ print $NF }'
}
# The length of a stream in seconds, from its packets (ends of the last one).
stream_seconds() {
  ffprobe -v error -select_streams "$2" -show_entries packet=pts_time,duration_time \
    -of csv=p=0 "$1" | awk -F, '$1 != "N/A" { end = $1 + $2; if (end > last) last = end } END { printf "%.3f", last }'
}
frame_rate() {
  ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate -of csv=p=0 "$1"
}

reference=$(frame_hashes "$1")
video=$(frame_hashes "$2")
frames_ref=$(printf '%s\n' "$reference" | grep -c .)
frames=$(printf '%s\n' "$video" | grep -c .)
[ "$frames" -eq "$frames_ref" ] || fail "$2 has $frames video frames, $1 has $frames_ref"
echo "compare-videos: video frames: $frames, as in the reference"
if [ "$video" != "$reference" ]; then
  first=$(diff <(printf '%s\n' "$reference") <(printf '%s\n' "$video") | grep -m1 -o "^[0-9]*" || true)
  fail "decoded frame $((first - 1)) (from 0) of $2 differs from the reference"
fi
echo "compare-videos: decoded frames: identical (framemd5 of all $frames)"

rate=$(frame_rate "$1")
audio_ref=$(stream_seconds "$1" a:0)
audio=$(stream_seconds "$2" a:0)
[ "$audio" != 0.000 ] || fail "$2 has no audio"
within=$(awk -v a="$audio" -v b="$audio_ref" -v r="$rate" 'BEGIN {
  split(r, f, "/"); frame = (f[2] > 0 ? f[2] / f[1] : 1 / f[1]); d = a - b
  print (d <= frame && -d <= frame) ? 1 : 0 }')
[ "$within" = 1 ] || fail "$2 has $audio s of audio, $1 has $audio_ref s"
echo "compare-videos: audio: $audio s, reference $audio_ref s (video $(awk -v n="$frames" -v r="$rate" 'BEGIN { split(r, f, "/"); printf "%.3f", n * f[2] / f[1] }') s)"
