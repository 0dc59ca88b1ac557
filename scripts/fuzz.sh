#!/usr/bin/env bash
# Fuzzes each parser of outside input in turn for SECONDS (default 60): the settings
# file store, the dialog template, the effect source and the audio decoder. Seeds are
# fuzz/seeds, the plug-in's real resources and audio generated on the spot; what the
# fuzzer learns is kept in BUILD/fuzz/corpus for the next run. The first finding stops
# the run with exit 1, its input kept in BUILD/fuzz/findings.
# BUILD is build/asan (or $LUMOR_FUZZ_BUILD), configured with clang when it has no fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi
build=${LUMOR_FUZZ_BUILD:-build/asan}

if ! grep -qs '^LUMOR_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMOR_SANITIZE=ON -DLUMOR_BUILD_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMOR_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target fuzzers >/dev/null

# Everything the fuzzers write outside BUILD goes here, and goes with the run. A memory
# file system where there is one: every settings save syncs its file to disk.
tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
scratch=$(mktemp -d "$tmp/lumor-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'echo "fuzz: interrupted" >&2; exit 130' INT
trap 'echo "fuzz: interrupted" >&2; exit 143' TERM

# libFuzzer takes seeds as folders.
seeds() {
  local dir="$scratch/seeds-$1"
  shift
  mkdir -p "$dir"
  cp "$@" "$dir/"
  echo "$dir"
}
mkdir -p "$scratch/seeds-audio"
"$build/bin/MakeAudioSeeds" "$scratch/seeds-audio"

findings="$build/fuzz/findings"
mkdir -p "$findings"
# Leaks are findings here: a parser that leaks per input leaks per file in the plug-in.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {
  local name=$1
  shift
  local corpus="$build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  local log="$scratch/$name.log"
  if TMPDIR="$scratch" "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$findings/$name-" "$corpus" "$@" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log")
    echo "fuzz: $name: ${runs:-?} runs in ${seconds} s, no finding"
  else
    local status=$?
    # A signal we were sent ends the run, as it ends the fuzzer.
    [ "$status" -eq 130 ] || [ "$status" -eq 143 ] && exit "$status"
    tail -n 40 "$log" >&2
    echo "fuzz: $name found a fault; its input is in $findings/" >&2
    exit 1
  fi
}

run ProfileFileFuzzer fuzz/seeds/profile
run DialogTemplateFuzzer "$(seeds dialog resources/SettingsDialog.dlg)"
run EffectSourceFuzzer "$(seeds effect resources/Objects.fx resources/PostProcess.fx)"
run AudioDecoderFuzzer "$scratch/seeds-audio"
echo "fuzz: all passed"
