#!/usr/bin/env bash
# Installs what is missing (the tests' packages included), builds the program and its tests and
# runs every test (no display needed), then checks that the run left nothing behind in /tmp or the
# home folder and no process running (scripts/ctest-leaves-nothing.sh). The benchmarks are left
# out: no test runs them. CMAKE_BUILD_PARALLEL_LEVEL limits both the build's jobs and the tests run
# at once (every core by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
bash scripts/install-deps.sh --tests --caller "bash scripts/test.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DCORVENMOOR_BUILD_BENCH=OFF
cmake --build build --parallel "$jobs"
QT_QPA_PLATFORM=offscreen bash scripts/ctest-leaves-nothing.sh build --output-on-failure --parallel "$jobs" \
  --timeout 600
