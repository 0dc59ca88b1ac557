#!/usr/bin/env bash
# Installs what is missing, builds, and renders the built-in demo tune to out/demo.mp4
# with a contact sheet out/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target lumor Lumor
build/release/bin/lumor demo -o out "$@"
