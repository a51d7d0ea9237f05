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

# check_web_module <prefix>: the web engine's module is installed where the installed program
# looks for it, and the program loads it when a status page is shown.
check_web_module() {
  local prefix=$1
  local module
  module=$(find "$prefix" -name corvenmoor-webengine.so -path '*/corvenmoor/*' | head -n1)
  [[ -n $module ]] || { fail "no web engine module under $prefix"; return; }
  local home
  home=$(mktemp -d -p "$root")
  mkdir -p "$home/data/MirrowdaleNative" "$home/config/Corvenmoor"
  # A page on a port nobody listens on: the engine itself reports the refusal.
  printf '[{"id": "P1", "name": "Local", "url": "http://127.0.0.1:9/", "builtin": false, "enabled": true, "isFlutter": false}]' \
    >"$home/data/MirrowdaleNative/status-pages.json"
  printf '[General]\nCorvenmoor.activeTab=page:P1\n' >"$home/config/Corvenmoor/Corvenmoor.conf"
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen \
    "$prefix/bin/corvenmoor" >/dev/null 2>&1 &
  local pid=$! log=$home/data/MirrowdaleNative/last-launch.log i
  for ((i = 0; i < 300; i++)); do
    grep -q 'WebPage 127.0.0.1 failed: ' "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "^$module\$\|[[:space:]]$module\$" "/proc/$pid/maps" 2>/dev/null || fail "the installed program did not load $module"
  grep -q 'WebPage 127.0.0.1 failed: WebEngineModule' "$log" 2>/dev/null &&
    fail "the installed program found no web engine module: $(grep 'failed: ' "$log")"
  grep -q 'WebPage 127.0.0.1 failed: ' "$log" 2>/dev/null || fail "the installed program's page never ended its load"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# The launcher starts the installed binary by its full path, whatever the session's PATH holds.
check_prefix "$root/usr" "$root/usr/bin/corvenmoor"
check_web_module "$root/usr"
# A path Exec could only hold quoted falls back to the command name, and the entry stays valid.
check_prefix "$root/my apps" "corvenmoor"

((failures == 0)) || exit 1
echo "installed layout is complete"
