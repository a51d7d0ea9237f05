#!/usr/bin/env bash
# Installs what is missing (the tests' packages included), builds the program and its tests and
# runs every test (no display needed). The benchmarks are left out: no test runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests --caller "bash scripts/test.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DCORVENMOOR_BUILD_BENCH=OFF
cmake --build build --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600
