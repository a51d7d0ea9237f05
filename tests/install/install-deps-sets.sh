#!/usr/bin/env bash
# install-deps-sets.sh <source folder>
# Plays an unprivileged user without sudo on a machine that has none of the packages, and checks
# what each README command would ask for: the run command only what building and running need,
# the test command the tests' packages too, each with the exact command that installs them; and
# that with everything present neither changes anything.
set -uo pipefail

src=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Nothing is installed, the user is not root, and there is no sudo on the PATH.
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query"
printf '#!/bin/sh\necho 1000\n' >"$stubs/id"
chmod +x "$stubs/dpkg-query" "$stubs/id"

# asks <caller> [--tests]: what the script prints, and that it installs nothing and fails.
asks() {
  local caller=$1
  shift
  local out
  out=$(PATH=$stubs /bin/bash "$src/scripts/install-deps.sh" --caller "$caller" "$@" 2>&1)
  local rc=$?
  ((rc != 0)) || fail "$caller: exit 0 with every package missing"
  echo "$out"
}

run_says=$(asks "bash scripts/run.sh")
test_says=$(asks "bash scripts/test.sh" --tests)

for said in "$run_says" "$test_says"; do
  grep -q "su -c 'apt-get update && apt-get install -y --no-install-recommends .*qt6-base-dev" <<<"$said" ||
    fail "no command that installs the missing packages in: $said"
done
grep -q "bash scripts/run.sh" <<<"$run_says" || fail "the run command's message does not name it: $run_says"
grep -q "bash scripts/test.sh" <<<"$test_says" || fail "the test command's message does not name it: $test_says"

for test_only in postgresql-15 libgtest-dev libgmock-dev xvfb appstream dbus-x11 at-spi2-core; do
  grep -qw -- "$test_only" <<<"$run_says" && fail "the run command asks for the test package $test_only"
  grep -qw -- "$test_only" <<<"$test_says" || fail "the test command does not ask for $test_only"
done

# As root with every package present, the script checks the packages and changes nothing else: a
# PATH that holds only dpkg-query and id leaves any other command it ran unfound, which fails it.
present=$(mktemp -d)
trap 'rm -rf "$stubs" "$present"' EXIT
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$present/dpkg-query"
printf '#!/bin/sh\necho 0\n' >"$present/id"
chmod +x "$present/dpkg-query" "$present/id"
for args in "" "--tests"; do
  # shellcheck disable=SC2086
  out=$(PATH=$present /bin/bash "$src/scripts/install-deps.sh" $args 2>&1) ||
    fail "as root with every package present ($args), it ran more than dpkg-query: $out"
done

((failures == 0)) || exit 1
echo "each command asks for its own packages, and changes nothing but packages"
