#!/usr/bin/env bash
# ctest-leaves-nothing.sh <build folder> [ctest arguments...]
# Runs the test suite of a build folder and then checks that it cleaned up after itself: a test
# run must not fill a developer's /tmp or home folder, nor leave a daemon running.
#
# The run gets a temporary folder (TMPDIR) and a home (HOME, XDG_*) of its own, both fresh, so what
# other programs write at the same time never counts. As root, where mount namespaces are allowed
# and neither the sources nor the build folder lie in /tmp,
# that folder is also the run's /tmp (a private bind mount), so paths some tools fix to /tmp
# whatever TMPDIR says (a D-Bus daemon's socket, say) land there too; elsewhere new entries in /tmp
# named like the suite's own are looked for instead.
#
# The run also gets a session bus of its own, as a desktop session has one, ended with the run
# (dbus-run-session): a program a test starts under a display never autolaunches a bus of its own
# (dbus-x11 does that where no bus is set), which would outlive its test, and no test reaches the
# session bus of whoever runs the suite. What the bus and the services it starts (the
# accessibility bus of at-spi2-core) keep in a runtime folder goes to one of the bus's own. After
# the run:
#   - the run's temporary folder, home and runtime folder (XDG_RUNTIME_DIR) must be empty;
#   - no process started by the run may still be running (a daemon a test started);
#   - without the private /tmp: no new entry named like the suite's own in /tmp.
# Exits with ctest's status when the run failed, else 1 when something was left behind.
set -uo pipefail

build=${1:?build folder}
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvenmoor-suite-run.XXXXXX")
mkdir "$scratch/tmp" "$scratch/home"
mkdir -m 700 "$scratch/runtime"
# Like /tmp: the suite's PostgreSQL server, run as its own system user under root, works there too.
chmod 711 "$scratch"
chmod 1777 "$scratch/tmp"

# Entries the suite would otherwise make directly in /tmp: a D-Bus daemon's socket, the
# PostgreSQL cluster's folder.
suite_names() {
  find /tmp -mindepth 1 -maxdepth 1 \( -name 'dbus-*' -o -name 'corvenmoor-pg.*' -o -name '.s.PGSQL.*' \) \
    -printf '%f\n' 2>/dev/null | sort
}

# A private /tmp would hide a source or build folder that itself lies in /tmp (a clone made there).
under_tmp() { [[ $1/ == /tmp/* ]]; }
source_dir=$(cd "$(dirname "$0")/.." && pwd -P)
build_dir=$(cd "$build" && pwd -P)

private_tmp=0
if [[ $(id -u) -eq 0 ]] && ! under_tmp "$source_dir" && ! under_tmp "$build_dir" \
  && unshare -m --propagation private true 2>/dev/null; then
  # The run's /tmp is the scratch folder itself: what lands beside tmp/ and home/ came from a
  # path fixed to /tmp.
  private_tmp=1
  chmod 1777 "$scratch"
  # As on any system: X servers put their sockets there (and leave the folder, never a socket).
  mkdir -m 1777 "$scratch/.X11-unix"
  runner=(unshare -m --propagation private sh -c 'mount --bind "$0" /tmp && exec "$@"' "$scratch")
  seen=/tmp
else
  runner=()
  seen=$scratch
  before=$(suite_names)
fi

bus=()
if command -v dbus-run-session >/dev/null; then
  mkdir -m 700 "$scratch/bus"
  bus=(env XDG_RUNTIME_DIR="$seen/bus" dbus-run-session -- env XDG_RUNTIME_DIR="$seen/runtime")
fi

(
  cd "$build" || exit 1
  # A runtime folder of its own too, as a session has. The marker variable names every process
  # of the run, whatever it does with TMPDIR.
  env CORVENMOOR_SUITE_RUN="$scratch" TMPDIR="$seen/tmp" HOME="$seen/home" XDG_RUNTIME_DIR="$seen/runtime" \
    XDG_DATA_HOME="$seen/home/.local/share" XDG_CONFIG_HOME="$seen/home/.config" \
    XDG_CACHE_HOME="$seen/home/.cache" "${runner[@]}" "${bus[@]}" ctest --no-tests=error "$@"
)
status=$?

left=0
report() { echo "ctest-leaves-nothing: $*" >&2; left=1; }

# A daemon may take a moment to go after its test ended it.
for _ in $(seq 50); do
  alive=$(grep -lzx "CORVENMOOR_SUITE_RUN=$scratch" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 | tr '\n' ' ')
  [[ -z $alive ]] && break
  sleep 0.1
done
for pid in $alive; do
  report "still running after the suite: pid $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
done

entries=$(cd "$scratch" && find . -mindepth 1 -maxdepth 4 ! -path ./tmp ! -path ./home ! -path ./runtime \
  ! -path ./.X11-unix ! -path ./bus ! -path './bus/*' 2>/dev/null | head -n 40)
[[ -z $entries ]] || report "left in the run's temporary folder (tmp/), home (home/), runtime folder (runtime/)$( ((private_tmp)) && echo ' or /tmp (the rest)'):
$entries"

if ((!private_tmp)); then
  new=$(comm -13 <(echo "$before") <(suite_names))
  [[ -z $new ]] || report "new in /tmp, named like the suite's own:
$new"
fi

rm -rf "$scratch"
((status == 0)) || exit "$status"
((left == 0)) || exit 1
echo "ctest-leaves-nothing: the suite left nothing behind"
