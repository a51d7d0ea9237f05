#!/usr/bin/env bash
# job-cap.sh <source folder>
# CMAKE_BUILD_PARALLEL_LEVEL caps every step of the README's test command and of the sanitized run:
# each build and each ctest run is asked for that many jobs, never for every core. The scripts run
# from a copy, with cmake, ctest and nproc replaced by stand-ins that note how they were called and
# every package reported present.
set -uo pipefail

src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/src" "$work/stubs"
cp -r "$src/scripts" "$work/src/"
calls=$work/calls
cat >"$work/stubs/cmake" <<STUB
#!/bin/sh
echo "cmake \$*" >>"$calls"
# A configure step makes its build folder, as cmake would.
while [ \$# -gt 0 ]; do [ "\$1" = -B ] && mkdir -p "\$2"; shift; done
STUB
printf '#!/bin/sh\necho "ctest $*" >>"%s"\n' "$calls" >"$work/stubs/ctest"
printf '#!/bin/sh\necho 64\n' >"$work/stubs/nproc"
printf '#!/bin/sh\necho "dpkg-query $*" >>"%s"\nprintf "install ok installed"\n' "$calls" >"$work/stubs/dpkg-query"
chmod +x "$work/stubs/"*

for script in test.sh test-sanitizers.sh; do
  : >"$calls"
  out=$(cd "$work/src" && CMAKE_BUILD_PARALLEL_LEVEL=3 PATH="$work/stubs:$PATH" bash "scripts/$script" 2>&1) ||
    fail "$script failed: $out"
  builds=$(grep -c '^cmake --build ' "$calls")
  runs=$(grep -c '^ctest ' "$calls")
  ((builds == 1 && runs == 1)) || fail "$script: expected one build and one ctest run, saw: $(cat "$calls")"
  while IFS= read -r call; do
    [[ $call == *"--parallel 3"* && $call != *64* ]] || fail "$script ran, uncapped: $call"
  done < <(grep -e '^cmake --build ' -e '^ctest ' "$calls")
done

# A cap CMake would refuse (it wants a positive whole number) is refused at once, before any
# package is looked at, rather than after the packages and the configure step, from deep in cmake.
for script in test.sh test-sanitizers.sh run.sh; do
  for cap in 0 abc 2x -1; do
    : >"$calls"
    if out=$(cd "$work/src" && CMAKE_BUILD_PARALLEL_LEVEL=$cap PATH="$work/stubs:$PATH" bash "scripts/$script" 2>&1); then
      fail "$script ran with CMAKE_BUILD_PARALLEL_LEVEL=$cap"
    fi
    [[ $out == *CMAKE_BUILD_PARALLEL_LEVEL* ]] || fail "$script with CMAKE_BUILD_PARALLEL_LEVEL=$cap does not say why: $out"
    [[ ! -s $calls ]] || fail "$script with CMAKE_BUILD_PARALLEL_LEVEL=$cap went on: $(cat "$calls")"
  done
done

((failures == 0)) || exit 1
echo "the job cap reaches every build and every test run"
