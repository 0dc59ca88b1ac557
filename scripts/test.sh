#!/usr/bin/env bash
# Installs what is missing, then builds and tests twice: a normal build and one under
# AddressSanitizer and UndefinedBehaviorSanitizer.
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
    g++ -m32 -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I. -Iplatform/win/include "$f"
  done
  echo "test: 32-bit record layout checked"
else
  echo "test: no 32-bit compiler; the 32-bit record layout check is skipped"
fi

for config in release asan; do
  dir=build/$config
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$config" = asan ] && flags+=(-DLUMOR_SANITIZE=ON -DLUMOR_BUILD_BENCH=OFF)
  cmake -S . -B "$dir" -G Ninja "${flags[@]}"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
done
echo "test: all passed"
