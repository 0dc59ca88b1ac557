#!/usr/bin/env bash
# usage: scripts/package.sh OUTDIR
# Builds the Debian package lumor_VERSION_amd64.deb, and its debug symbols as
# lumor-dbgsym_VERSION_amd64.ddeb, into OUTDIR: a release build for the prefix /usr,
# stripped, with the dependencies read from what the binaries link. The build folder is
# build/package; OUTDIR gets the files only once both are whole.
set -euo pipefail
if [ $# -ne 1 ] || [ "$1" = -h ] || [ "$1" = --help ]; then
  sed -n '2,6s/^# \{0,1\}//p' "$0"
  [ $# -eq 1 ] && exit 0
  exit 2
fi
out=$1
cd "$(dirname "$0")/.."
root=$PWD
mkdir -p -- "$out"
out=$(cd -- "$out" && pwd)

for tool in cmake ninja dpkg-deb dpkg-shlibdeps fakeroot; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

build=$root/build/package
staging=$(mktemp -d "$out/.package.XXXXXX")
trap 'rm -rf -- "$staging"' EXIT
trap 'echo "package: interrupted" >&2; exit 130' INT
trap 'echo "package: interrupted" >&2; exit 143' TERM

# The installed layout keeps the private libraries in /usr/lib/lumor, where the
# executable's $ORIGIN-relative run path finds them, as Debian's policy asks of them.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_LIBDIR=lib -DLUMOR_BUILD_TESTS=OFF -DLUMOR_BUILD_BENCH=OFF \
  -DLUMOR_DEBIAN_DOCS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -rf -- "$build/package"
# fakeroot: the files in the package belong to root whoever builds it.
(cd "$build" && fakeroot cpack -G DEB >/dev/null)

shopt -s nullglob
debs=("$build"/package/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package: cpack wrote no package" >&2; exit 1; }
cp -- "${debs[0]}" "$staging/"

# CPack's debug-symbol package lists its files by build-folder paths and lacks the
# documents every package carries; it is rebuilt as debhelper lays one out.
for ddeb in "$build"/package/*.ddeb; do
  tree=$staging/dbgsym
  dpkg-deb -R "$ddeb" "$tree"
  mkdir -p "$tree/usr/share/doc"
  ln -s lumor "$tree/usr/share/doc/lumor-dbgsym"
  (cd "$tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  dpkg-deb --root-owner-group -Zxz -b "$tree" "$staging/${ddeb##*/}" >/dev/null
  rm -rf -- "$tree"
done

for f in "$staging"/*.deb "$staging"/*.ddeb; do
  mv -f -- "$f" "$out/"
  echo "package: $out/${f##*/}"
done
