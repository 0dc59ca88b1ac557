#!/usr/bin/env bash
# The bash completion against the built lumor: commands, each command's options, capture
# device names (from a stand-in 'lumor devices': names with blanks, one with the server's
# name beside it), and a file in the command's place, which must complete as play without
# running anything.
# usage: CompletionTest.sh COMPLETION_FILE BIN_DIR
set -uo pipefail
completion=$1
bin=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumor-completion-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/lumor" <<STUB
#!/usr/bin/env bash
case "\$1" in
  devices) printf '%s\n' 'Monitor of Built-in Audio  alsa_output.pci-0000_00_1f.3.analog-stereo.monitor' 'USB Mic' ;;
  song.mp3) echo ran > "$scratch/ran" ;;
  *) exec "$bin/lumor" "\$@" ;;
esac
STUB
chmod +x "$scratch/lumor"
# shellcheck disable=SC1090
source "$completion"

failures=0
# expect "WORDS..." -- EXPECTED...: the completion of the last word holds every EXPECTED.
expect() {
  local words=() expected=()
  while [ "$1" != -- ]; do words+=("$1"); shift; done
  shift
  expected=("$@")
  COMP_WORDS=("$scratch/lumor" "${words[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _lumor 2>/dev/null
  local want got
  for want in "${expected[@]}"; do
    for got in "${COMPREPLY[@]}"; do [ "$got" = "$want" ] && continue 2; done
    echo "FAIL: lumor ${words[*]}<TAB> lacks '$want'; got: ${COMPREPLY[*]}"
    failures=$((failures + 1))
  done
}

expect "" -- play capture devices render plan join demo config bench
expect re -- render
expect --h -- --headless --help
expect render - -- -o --output --fps --size --frames --seed --plugin --quiet
expect render --f -- --fps --frames
expect plan --p -- --parts
expect render --se -- --segment --seed
expect join - -- -o --output --audio --audio-bitrate
expect --headless --f -- --frames --fps
expect capture --device "" -- 'Monitor\ of\ Built-in\ Audio' 'USB\ Mic'
expect capture --device al -- alsa_output.pci-0000_00_1f.3.analog-stereo.monitor
expect capture --device Mon -- 'Monitor\ of\ Built-in\ Audio'
expect capture --device US -- 'USB\ Mic'
expect song.mp3 --pl -- --plugin
expect bench --q -- --quick
expect play song.mp3 --f -- --fullscreen
expect play --size "" -- 1280x720 1920x1080
expect render --codec "" -- h264 hevc vp9 av1
expect render --preset very -- veryfast veryslow
expect play --shape chamfer- -- chamfer-plane chamfer-box chamfer-city
expect render --ov -- --overlay
if [ -e "$scratch/ran" ]; then
  echo "FAIL: completing after a file ran lumor with it"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "completion: all passed"
exit $((failures > 0))
