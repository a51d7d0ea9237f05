#!/usr/bin/env bash
# install-layout.sh <build folder>
# Installs the build into temporary prefixes, then checks that a desktop would find the program
# there: the binary, a valid desktop entry that starts it, and the icon the entry names at every
# size in the hicolor theme.
set -uo pipefail

build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A PNG's width and height are the big-endian words at bytes 16 and 20 of its header.
png_size() {
  local b
  read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
  ((${#b[@]} == 8)) || return 1
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

# check_prefix <prefix> <the Exec value expected>
check_prefix() {
  local prefix=$1 expected_exec=$2
  if ! cmake --install "$build" --prefix "$prefix" >/dev/null; then
    fail "cmake --install into $prefix"
    return
  fi
  [[ -x $prefix/bin/corvenmoor ]] || fail "no executable $prefix/bin/corvenmoor"

  local entry=$prefix/share/applications/corvenmoor.desktop
  [[ -f $entry ]] || { fail "no desktop entry at $entry"; return; }
  local report
  if ! command -v desktop-file-validate >/dev/null; then
    fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
  elif ! report=$(desktop-file-validate "$entry" 2>&1) || [[ -n $report ]]; then
    # It exits 0 on mere hints; anything it prints is worth fixing.
    fail "desktop-file-validate $entry: $report"
  fi
  local exec
  exec=$(sed -n 's/^Exec=//p' "$entry")
  [[ $exec == "$expected_exec" ]] || fail "Exec=$exec in $entry, expected $expected_exec"

  local icon theme=$prefix/share/icons/hicolor
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [[ -n $icon ]] || fail "$entry names no Icon"
  [[ -f $theme/scalable/apps/$icon.svg ]] || fail "no scalable icon $theme/scalable/apps/$icon.svg"
  # The sizes panels, menus and window switchers ask for most.
  local size png folder
  for size in 16 32 48 64 128 256; do
    [[ -f $theme/${size}x${size}/apps/$icon.png ]] || fail "no ${size}px icon in $theme"
  done
  # Icon themes pick a file by its folder's size, so each PNG must really be that size.
  for png in "$theme"/*/apps/*.png; do
    folder=$(basename "$(dirname "$(dirname "$png")")")
    [[ $(png_size "$png") == "$folder" ]] || fail "$png is $(png_size "$png"), not $folder"
  done
}

# The launcher starts the installed binary by its full path, whatever the session's PATH holds.
check_prefix "$root/usr" "$root/usr/bin/corvenmoor"
# A path Exec could only hold quoted falls back to the command name, and the entry stays valid.
check_prefix "$root/my apps" "corvenmoor"

((failures == 0)) || exit 1
echo "installed layout is complete"
