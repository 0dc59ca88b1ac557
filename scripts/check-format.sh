#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it; names them.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check-format: no clang-format; skipped"
  exit 0
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: not a git checkout; skipped"
  exit 0
fi
bad=()
while IFS= read -r -d '' f; do
  "$format" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files -z '*.cpp' '*.h')
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: not formatted (run $format -i on them): ${bad[*]}"
  exit 1
fi
echo "check-format: all C++ sources match .clang-format"
