#!/usr/bin/env bash
# install-layout.sh <build folder>
# Installs the build into temporary prefixes the way the README says (stripped), then checks that a
# desktop would find the program there: the binary, a valid desktop entry that starts it, the icon
# the entry names at every size in the hicolor theme and a valid AppStream description; that the
# first page keeps the web engine's own lines off the terminal; and that the README's uninstall
# leaves nothing behind.
set -uo pipefail

build=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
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
  local prefix=$1 expected_exec=$2 report
  if ! cmake --install "$build" --prefix "$prefix" --strip >/dev/null; then
    fail "cmake --install into $prefix"
    return
  fi
  [[ -x $prefix/bin/corvenmoor ]] || fail "no executable $prefix/bin/corvenmoor"
  # Debug information is most of an unstripped binary's size and of no use to a user.
  local binary
  while IFS= read -r -d '' binary; do
    readelf -S --wide "$binary" | grep -q '[.]debug_info' && fail "$binary keeps its debug information"
  done < <(find "$prefix" -type f \( -name corvenmoor -o -name '*.so' \) -print0)

  local metainfo=$prefix/share/metainfo/io.corvenmoor.Corvenmoor.metainfo.xml
  if [[ ! -f $metainfo ]]; then
    fail "no AppStream metainfo at $metainfo"
  elif ! command -v appstreamcli >/dev/null; then
    fail "appstreamcli is missing (Debian package appstream)"
  elif ! report=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    fail "appstreamcli validate $metainfo: $report"
  fi

  local entry=$prefix/share/applications/corvenmoor.desktop
  [[ -f $entry ]] || { fail "no desktop entry at $entry"; return; }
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
  # Without the suite's own session bus, none: a display inherited would have D-Bus autolaunch one.
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache QT_QPA_PLATFORM=offscreen \
    DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS-disabled:} "$prefix/bin/corvenmoor" >"$home/terminal.txt" 2>&1 &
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
  # The engine's set-up report and Chromium's own log lines read like faults on a terminal; so does
  # Qt's word on the sandbox, which a run as root (CI's) must go without.
  grep -E 'qt[.]webenginecontext|Init Parameters|:(ERROR|WARNING|INFO):|[Ss]andbox' "$home/terminal.txt" &&
    fail "the first page printed the web engine's own lines on the terminal"
}

# check_uninstall <prefix>: the README's uninstall removes every file the install placed into a
# prefix that did not exist, and every folder it created there.
check_uninstall() {
  local prefix=$1 left
  cmake --build "$build" --target uninstall >/dev/null || fail "the uninstall target failed"
  left=$(find "$prefix" -mindepth 1)
  [[ -z $left ]] || fail "the uninstall left behind: $left"
}

# check_destdir <stage> [<DESTDIR>]: a staged install (DESTDIR, given absolute or relative to the
# stage's parent folder) is recorded and uninstalled like any other.
check_destdir() {
  local stage=$1 destdir=${2-$1} left
  (cd "${stage%/*}" && DESTDIR=$destdir cmake --install "$build" --prefix /usr --strip >/dev/null) ||
    { fail "installing into DESTDIR $destdir"; return; }
  [[ -x $stage/usr/bin/corvenmoor ]] || { fail "no executable $stage/usr/bin/corvenmoor"; return; }
  cmake --build "$build" --target uninstall >/dev/null || fail "the uninstall target failed for DESTDIR $stage"
  left=$(find "$stage" -mindepth 1 ! -type d)
  [[ -z $left ]] || fail "the uninstall of a staged install left behind: $left"
}

# check_relative_prefix <folder> <prefix>: a prefix given relative to the folder the install runs
# in (here one whose name starts with `-`) is recorded and uninstalled like any other.
check_relative_prefix() {
  local folder=$1 prefix=$2 left
  # An icon theme there already: its folders are listed before the install.
  mkdir -p "$folder/$prefix/share/icons/hicolor"
  (cd "$folder" && cmake --install "$build" --prefix="$prefix" --strip >/dev/null) ||
    { fail "installing into $prefix, from $folder"; return; }
  [[ -x $folder/$prefix/bin/corvenmoor ]] || { fail "no executable $folder/$prefix/bin/corvenmoor"; return; }
  cmake --build "$build" --target uninstall >/dev/null || fail "the uninstall target failed for $folder/$prefix"
  left=$(find "$folder" -mindepth 1 ! -type d)
  [[ -z $left ]] || fail "the uninstall of a relative prefix left behind: $left"
}

# check_two_versions <prefix>: an older version shipped an icon size the newer one dropped; the
# newer one is installed over it, then uninstalled. Nothing either install placed stays, nor any
# folder they created; a folder that was there before stays, and so does one holding a file of
# someone else's.
check_two_versions() {
  local prefix=$1 left expected
  local icon=$prefix/share/icons/hicolor/40x40/apps
  mkdir -p "$prefix/bin" "$prefix/share/applications"
  echo 'another program' >"$prefix/bin/other-tool"
  # The older version: today's install rules and one more icon, recorded like any other file.
  mkdir -p "$root/older/40x40/apps"
  cp "$source/data/icons/hicolor/32x32/apps/corvenmoor.png" "$root/older/40x40/apps/"
  cat >"$root/older-version.cmake" <<EOF
set(CMAKE_INSTALL_PREFIX "$prefix")
set(CMAKE_INSTALL_DO_STRIP 1)
include("$build/cmake_install.cmake")
file(INSTALL "$root/older/40x40" DESTINATION "$prefix/share/icons/hicolor")
set(CORVENMOOR_RECORD_STEP end)
include("$source/data/install-record.cmake")
EOF
  (cd "$build" && cmake -P "$root/older-version.cmake" >/dev/null) || { fail "installing the older version"; return; }
  [[ -f $icon/corvenmoor.png ]] || { fail "the older version's icon is missing"; return; }
  cmake --install "$build" --prefix "$prefix" --strip >/dev/null || { fail "installing the newer version"; return; }
  mkdir -p "$prefix/share/icons/hicolor/512x512/apps"
  echo 'another icon' >"$prefix/share/icons/hicolor/512x512/apps/other-app.png"
  cmake --build "$build" --target uninstall >/dev/null || fail "the uninstall target failed"
  left=$(cd "$prefix" && find . -mindepth 1 | sort)
  expected=$(printf '%s\n' ./bin ./bin/other-tool ./share ./share/applications ./share/icons ./share/icons/hicolor \
    ./share/icons/hicolor/512x512 ./share/icons/hicolor/512x512/apps ./share/icons/hicolor/512x512/apps/other-app.png)
  [[ $left == "$expected" ]] || fail "after two installs and the uninstall, $prefix holds:
$left
expected:
$expected"
}

# check_foreign_files <prefix>: the prefix's path is taken as bytes, never as a pattern or a list.
# Some folders are there before the install (an icon size with nothing in it, the metainfo folder);
# once installed, other programs and the user put files in every folder the install created. The
# uninstall removes every file the install placed and every folder it created that is left empty:
# nothing of anyone else's, and no folder that was there before or still holds something.
check_foreign_files() {
  local prefix=$1 before after installed path
  mkdir -p "$prefix/share/icons/hicolor/32x32/apps" "$prefix/share/metainfo"
  before=$(cd "$prefix" && find . | LC_ALL=C sort)
  if ! cmake --install "$build" --prefix "$prefix" --strip >/dev/null; then
    fail "cmake --install into $prefix"
    return
  fi
  installed=$(cd "$prefix" && find . ! -type d | LC_ALL=C sort)
  [[ $installed == *./bin/corvenmoor* ]] || { fail "nothing installed into $prefix: $installed"; return; }
  local foreign=(bin/other-tool lib/corvenmoor/other-module.so share/applications/other.desktop
    share/icons/hicolor/48x48/apps/other-app.png share/icons/hicolor/scalable/apps/other-app.svg
    share/corvenmoor/notes-of-mine.txt share/notes-of-mine.txt)
  for path in "${foreign[@]}"; do
    [[ -d $prefix/${path%/*} ]] || { fail "the install created no folder ${path%/*} in $prefix"; continue; }
    echo 'not the installer'"'"'s' >"$prefix/$path"
  done
  cmake --build "$build" --target uninstall >/dev/null || fail "the uninstall target failed for $prefix"
  # What must be left: what was there before, the foreign files and the folders that hold them.
  after=$(cd "$prefix" && find . | LC_ALL=C sort)
  local expected
  expected=$(
    {
      echo "$before"
      for path in "${foreign[@]}"; do
        while [[ $path == */* ]]; do
          echo "./$path"
          path=${path%/*}
        done
        echo "./$path"
      done
    } | LC_ALL=C sort -u
  )
  [[ $after == "$expected" ]] || fail "after the install and the uninstall, $prefix holds:
$after
expected:
$expected"
}

# check_record_stays_inside <prefix>: uninstall touches nothing outside the prefix, whatever its
# record says. The prefix is reached through a symbolic link; after the install, the record is
# edited by hand to name paths that lead out (`..` steps, a link in the prefix to a folder
# elsewhere, an absolute path elsewhere), and an installed file is replaced by a folder.
check_record_stays_inside() {
  local prefix=$1 real=$1.real outside=$root/outside left
  mkdir -p "$real" "$outside/kept" "$outside/empty" "$outside/empty-too"
  ln -s "$real" "$prefix"
  echo 'not the installer'"'"'s' >"$outside/victim"
  echo 'not the installer'"'"'s' >"$outside/kept/victim"
  if ! cmake --install "$build" --prefix "$prefix" --strip >/dev/null; then
    fail "cmake --install into $prefix"
    return
  fi
  local record=$prefix/share/corvenmoor/install-record.txt
  [[ -f $record ]] || { fail "no install record at $record"; return; }
  ln -s "$outside" "$prefix/share/elsewhere"
  local metainfo=$prefix/share/metainfo/io.corvenmoor.Corvenmoor.metainfo.xml
  rm -f "$metainfo" && mkdir "$metainfo" && echo 'mine' >"$metainfo/kept.txt"
  printf '%s\n' "file $prefix/../outside/victim" "file $prefix/share/../../outside/kept/victim" \
    "file $prefix/share/elsewhere/victim" "file $prefix/share/./elsewhere/kept/victim" "file $outside/victim" \
    "folder $prefix/share/elsewhere/empty" "folder $prefix/../outside/empty-too" "folder $prefix/share/elsewhere" \
    >>"$record"
  cmake --build "$build" --target uninstall >/dev/null
  left=$(cd "$outside" && find . | LC_ALL=C sort)
  [[ $left == "$(printf '%s\n' . ./empty ./empty-too ./kept ./kept/victim ./victim)" ]] ||
    fail "the uninstall reached outside its prefix; $outside holds:
$left"
  left=$(cd "$real" && find . | LC_ALL=C sort)
  [[ $left == "$(printf '%s\n' . ./share ./share/elsewhere ./share/metainfo \
    ./share/metainfo/io.corvenmoor.Corvenmoor.metainfo.xml ./share/metainfo/io.corvenmoor.Corvenmoor.metainfo.xml/kept.txt)" ]] ||
    fail "after the uninstall through a linked prefix, $real holds:
$left"
}

# The launcher starts the installed binary by its full path, whatever the session's PATH holds.
check_prefix "$root/usr" "$root/usr/bin/corvenmoor"
check_web_module "$root/usr"
check_uninstall "$root/usr"
# A path Exec could only hold quoted falls back to the command name, and the entry stays valid.
check_prefix "$root/my apps" "corvenmoor"
check_uninstall "$root/my apps"
check_two_versions "$root/two versions"
check_destdir "$root/stage"
check_destdir "$root/relative-stage" relative-stage
check_relative_prefix "$root/relative" "-rel"
# Characters a pattern, a CMake list or a text decoding would read as more than themselves.
for odd in 'apps [test]' 'star*and?mark]' 'semi;colon' $'latin-\xe9\xff'; do
  check_foreign_files "$root/$odd/prefix"
done
check_record_stays_inside "$root/linked"

((failures == 0)) || exit 1
echo "installed layout is complete"
