#!/usr/bin/env bash
# install-deps.sh [--tests] [--caller "<command the user typed>"]
# Installs the Debian 12 packages Corvenmoor needs to build and run; with --tests, also what the
# tests need (a PostgreSQL server, GoogleTest, Xvfb, ...). Idempotent: when everything is present
# it only runs dpkg-query and exits. Without root and without sudo it installs nothing and prints
# the exact command that would. It changes nothing on the system but packages: git runs in
# en_US.UTF-8 where that locale exists and in C.UTF-8 (always there) otherwise, so no locale is
# generated.
set -euo pipefail

with_tests=0
caller="bash scripts/install-deps.sh"
while (($#)); do
  case $1 in
    --tests) with_tests=1 ;;
    --caller) caller=$2; shift ;;
    *) echo "install-deps: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

# What building and running the program need.
packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 qt6-webengine-dev qt6-webengine-dev-tools
  qt6-translations-l10n qt6-wayland
  libgl-dev libxkbcommon-dev libxcb1-dev
  libvterm-dev libpq-dev nlohmann-json3-dev libglib2.0-dev
  fonts-dejavu-core fonts-noto-color-emoji xdg-utils
)
# What only the tests add: a PostgreSQL server to query, GoogleTest, a display server for the
# end-to-end runs, a D-Bus daemon, certificates for TLS, and the desktop-file and AppStream validators;
# and what a desktop brings that changes how the program runs, so that the tests run as on a desktop:
# D-Bus's autolaunch of a session bus on X11 (dbus-x11) and the accessibility bus (at-spi2-core).
test_packages=(
  libgtest-dev libgmock-dev
  postgresql-15 postgresql-client-15 openssl
  xvfb xauth dbus dbus-x11 at-spi2-core
  desktop-file-utils appstream
)
((with_tests)) && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    as_root=(none)
  fi
fi

if ((${#missing[@]})); then
  if [[ ${as_root[*]-} == none ]]; then
    {
      echo "$caller: these Debian packages are missing: ${missing[*]}"
      echo "Install them as root (there is no sudo here), then run '$caller' again:"
      echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'"
    } >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
