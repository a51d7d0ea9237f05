#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of its own (build-asan) and runs every test there (no display needed). Any
# sanitizer report ends the test that made it, so the run fails; like scripts/test.sh, the run
# must leave nothing behind. Benchmarks are left out. CMAKE_BUILD_PARALLEL_LEVEL limits both the
# build's jobs and the tests run at once (every core by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
bash scripts/install-deps.sh --tests --caller "bash scripts/test-sanitizers.sh"
# Optimised lightly, with Qt's own assertions off as in the program users run.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
  -DCORVENMOOR_SANITIZE=ON -DBUILD_TESTING=ON -DCORVENMOOR_BUILD_BENCH=OFF
cmake --build build-asan --parallel "$jobs"
# Leaks are not reported: Qt and the GL stack keep much on purpose until exit. Nor is a delete
# whose size differs from the new's: the web engine's own code (Chromium, inside
# libQt6WebEngineCore) does that on every page it frees, and the check cannot be limited to one
# library; in our code the compiler's -Wdelete-non-virtual-dtor (in -Wall) stands guard instead.
export ASAN_OPTIONS="detect_leaks=0:new_delete_type_mismatch=0:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
QT_QPA_PLATFORM=offscreen bash scripts/ctest-leaves-nothing.sh build-asan --output-on-failure --parallel "$jobs" \
  --timeout 900
