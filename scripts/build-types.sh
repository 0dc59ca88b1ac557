#!/usr/bin/env bash
# Builds what we ship (lumor, Lumor.so and the two platform libraries) with each build
# type and each compiler, with the default options, as a user or packager would: a
# compiler's warning may show but must never stop the build. scripts/test.sh builds
# RelWithDebInfo with GCC and Debug with clang with warnings as errors, so those two
# are left out here. The folders are build/types/COMPILER-TYPE.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
combos=(gcc:Debug gcc:Release gcc:MinSizeRel clang:Release clang:RelWithDebInfo clang:MinSizeRel)
[ $# -gt 0 ] && combos=("$@")

for combo in "${combos[@]}"; do
  compiler=${combo%%:*}
  type=${combo#*:}
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
    *) echo "build-types: unknown compiler $compiler (gcc or clang)" >&2; exit 2 ;;
  esac
  dir=build/types/$compiler-$type
  log=$dir/build.log
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DLUMOR_BUILD_TESTS=OFF -DLUMOR_BUILD_BENCH=OFF >/dev/null
  if ! cmake --build "$dir" -j "$jobs" --target lumor Lumor >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build-types: $compiler $type failed with the default options" >&2
    exit 1
  fi
  echo "build-types: $compiler $type built ($(grep -c 'warning:' "$log" || true) warnings)"
done
