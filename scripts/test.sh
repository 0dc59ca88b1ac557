#!/usr/bin/env bash
# Installs what is missing, then builds and tests twice: a normal build and a Debug build
# under AddressSanitizer and UndefinedBehaviorSanitizer, which also fuzzes each parser
# for 30 s. Last, what we ship is built with every build type and both compilers.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
# Mesa and SDL keep allocations until exit; leaks are not what the sanitizer run checks.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The plug-in's records must keep the host's 32-bit layout; checked where -m32 works.
if echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
  for f in tests/layout/*.cpp; do
    [ -e "$f" ] || continue
    g++ -m32 -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I. -Iplatform/win/include -Iplugin/abi "$f"
  done
  echo "test: 32-bit record layout checked"
else
  echo "test: no 32-bit compiler; the 32-bit record layout check is skipped"
fi

./scripts/check-format.sh

# Warnings are errors here, where the compilers are known; a default build never stops
# on one. The sanitizer run is a Debug build, so asserts run, built with clang so that
# it also builds the fuzzers.
declare -A extra=(
  [release]=""
  [asan]="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMOR_FUZZ=ON"
)
# A sanitizer folder left by a GCC build starts again: CMake cannot switch compilers in place.
if [ -f build/asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build/asan/CMakeCache.txt; then
  rm -rf build/asan
fi
for config in release asan; do
  # shellcheck disable=SC2086
  cmake --preset "$config" -DLUMOR_WERROR=ON ${extra[$config]}
  cmake --build --preset "$config" -j "$jobs"
  ctest --preset "$config" -j "$jobs"
done

./scripts/fuzz.sh 30
./scripts/build-types.sh
# The Debian package, built as a packager would, checked with lintian and run unpacked.
bash tests/scripts/PackageTest.sh .
echo "test: all passed"
