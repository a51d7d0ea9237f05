#!/usr/bin/env bash
# Installs what building and running need, builds the program and starts it. Arguments are
# passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --caller "bash scripts/run.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cmake --build build --parallel "$(nproc)" --target corvenmoor
exec ./build/app/corvenmoor "$@"
