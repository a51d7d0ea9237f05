#!/usr/bin/env bash
# Installs what building and running need (Debian packages, nothing else), builds the program and
# starts it. Arguments are passed on to the program. CMAKE_BUILD_PARALLEL_LEVEL limits the build's
# parallel jobs (every core by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

# The program is a desktop window: without a graphical session Qt cannot start it. Say so now
# rather than after the build; the build itself still runs, so that a later start is quick.
session=yes
if [[ -z ${DISPLAY-} && -z ${WAYLAND_DISPLAY-} && -z ${QT_QPA_PLATFORM-} ]]; then
  session=no
  echo "run.sh: no graphical session here (neither DISPLAY nor WAYLAND_DISPLAY is set): the program will be" \
    "built but not started. Start it from a desktop session: ./build/app/corvenmoor" >&2
fi

bash scripts/install-deps.sh --caller "bash scripts/run.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cmake --build build --parallel "$jobs" --target corvenmoor
if [[ $session == no ]]; then
  echo "run.sh: built ./build/app/corvenmoor; not started: no graphical session (DISPLAY or WAYLAND_DISPLAY)." >&2
  exit 1
fi
exec ./build/app/corvenmoor "$@"
