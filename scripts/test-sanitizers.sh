#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of its own (build-asan) and runs every test there (no display needed). Any
# sanitizer report ends the test that made it, so the run fails. Benchmarks are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCORVENMOOR_SANITIZE=ON -DCORVENMOOR_BUILD_BENCH=OFF
cmake --build build-asan --parallel "$(nproc)"
# Leaks are not reported: Qt and the GL stack keep much on purpose until exit.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
cd build-asan
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900
