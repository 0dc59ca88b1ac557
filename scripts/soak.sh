#!/usr/bin/env bash
# The long-run test, not part of CI: renders MINUTES (default 60, that is 216,000 frames
# at 60 fps) of a synthetic spectrum at 160 by 120 in one process, with the plug-in's clock
# passing its 32-bit wrap halfway. It prints the resident memory at every simulated
# minute and fails when it grows by more than 5 MB after the first, or when a frame is
# all black between the bands. Takes a while on software GL; Ctrl-C stops it cleanly.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-60}
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -lt 2 ]; then
  echo "usage: scripts/soak.sh [MINUTES]  (at least 2)" >&2
  exit 2
fi

cmake --preset release >/dev/null
cmake --build --preset release --target lumor_soak >/dev/null
export SDL_VIDEODRIVER=offscreen
exec build/release/bin/lumor_soak build/release/bin/Lumor.so "$minutes"
