#!/usr/bin/env bash
# usage: golden-render.sh BUILD_DIR
# Renders the golden sets (the demo tune's frames 0:120 with the default settings, and
# frames 0:30 of each of the eight shapes, all at 800x600; the demo's frames 0:60 at
# 1280x720 and each shape's 0:30 at 640x480, for the split-context test) with
# BUILD_DIR/bin on one context and rewrites tests/e2e/golden/render.sha256. Only for an intended change of the picture: the golden
# test (tests/e2e/GoldenRenderTest.cpp) holds every other change to it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$1/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LUMOR_SPLIT_CONTEXTS=1
render() {  # SET OBJTYPE FRAMES [SIZE]
  mkdir -p "$work/plugin-$1" "$work/sets"
  cp "$bin/Lumor.so" "$work/plugin-$1/"
  printf '[Lumor]\nScreenX=800\nScreenY=600\nFullScreen=0\nTimeRes=60\nSpectRes=60\nObjType=%s\nCamSpeed=50\nCamFollowMusic=40\n' "$2" \
    > "$work/plugin-$1/kestrel7.ini"
  "$bin/lumor" render -o "$work/sets/$1/" --frames "$3" --size "${4:-800x600}" --quiet \
    --plugin "$work/plugin-$1/Lumor.so"
}
render demo 3 0:120
for s in 0 1 2 3 4 5 6 7; do render "shape$s" "$s" 0:30; done
render demo-1280x720 3 0:60 1280x720
for s in 0 1 2 3 4 5 6 7; do render "shape$s-640x480" "$s" 0:30 640x480; done
(cd "$work/sets" && find . -name '*.png' | sort | xargs sha256sum) > "$work/render.sha256"
mv "$work/render.sha256" "$repo/tests/e2e/golden/render.sha256"
echo "golden-render: $(wc -l < "$repo/tests/e2e/golden/render.sha256") hashes written"
