#!/usr/bin/env bash
# scripts/package.sh as a packager runs it: the package passes lintian with no error, its
# desktop entry and AppStream data validate, its binaries are stripped with their debug
# symbols in the -dbgsym package, it names the libraries that are opened at run time, and
# unpacked anywhere with dpkg -x it runs: --version and a 1 s render.
# usage: PackageTest.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/lumor-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/config XDG_RUNTIME_DIR=$scratch/run
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$source_dir/scripts/package.sh" "$scratch/out" >"$scratch/package.log" 2>&1 ||
  { tail -n 30 "$scratch/package.log"; echo "FAIL: scripts/package.sh failed"; exit 1; }
version=$(sed -n 's/^project(Lumor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
deb=$scratch/out/lumor_${version}_amd64.deb
ddeb=$scratch/out/lumor-dbgsym_${version}_amd64.ddeb
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb") in: $(ls "$scratch/out")"; exit 1; }
[ -f "$ddeb" ] || fail "no debug-symbol package"
[ -z "$(ls -A "$scratch/out" | grep -v -e '\.deb$' -e '\.ddeb$')" ] || fail "left behind: $(ls -A "$scratch/out")"

for p in "$deb" "$ddeb"; do
  if ! lintian --fail-on error "$p" >"$scratch/lintian.log" 2>&1; then
    fail "lintian: $(grep '^E:' "$scratch/lintian.log" | tr '\n' ' ')"
  fi
done

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libavformat libavcodec libswresample libswscale libavutil libsdl2; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

root=$scratch/root
dpkg -x "$deb" "$root"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >"$scratch/as.log" 2>&1 ||
  fail "appstreamcli: $(cat "$scratch/as.log")"
desktop-file-validate "$root/usr/share/applications/lumor.desktop" ||
  fail "desktop-file-validate"
mime=$(sed -n 's/^MimeType=//p' "$root/usr/share/applications/lumor.desktop")
for type in audio/flac audio/mpeg audio/x-mpegurl audio/x-scpls; do
  [[ ";$mime" == *";$type;"* ]] || fail "MimeType lacks $type"
done
for size in 16 32 48 64 128 256; do
  [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/lumor.png" ] || fail "no ${size}x${size} icon"
done
[ -f "$root/usr/share/man/man1/lumor.1.gz" ] || fail "no manual page"
[ -f "$root/usr/share/bash-completion/completions/lumor" ] || fail "no bash completion"

# Every ELF file is stripped, and the debug package holds its symbols by build id.
dbg=$scratch/dbg
dpkg -x "$ddeb" "$dbg"
while IFS= read -r -d '' f; do
  file -b "$f" | grep -q '^ELF' || continue
  file -b "$f" | grep -q ', stripped' || fail "not stripped: ${f#"$root"}"
  id=$(readelf -n "$f" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  [ -s "$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no debug symbols of ${f#"$root"}"
done < <(find "$root" -type f -print0)

got=$("$root/usr/bin/lumor" --version) || fail "lumor --version failed"
[ "$got" = "lumor $version" ] || fail "lumor --version printed '$got'"
if "$root/usr/bin/lumor" render --duration 1 --size 320x240 -o "$scratch/one.mp4" --quiet \
  >"$scratch/render.log" 2>&1; then
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$scratch/one.mp4")
  [ "$frames" = 60 ] || fail "the 1 s render has $frames frames"
else
  fail "render from the unpacked package: $(cat "$scratch/render.log")"
fi

if [ "$failures" -ne 0 ]; then
  echo "package: $failures failures"
  exit 1
fi
echo "package: lintian clean, unpacked and run"
