#!/usr/bin/env bash
# uninstall.sh <build folder> <datadir> <module dir>
# Removes what the installs from this source placed in the prefix of the last `cmake --install` of
# this build: every file that build's install_manifest.txt lists, every file and folder the
# prefix's install record lists (see install-record.sh: the files of every earlier install too,
# and the folders they created), and the program's own module folder. A folder goes only when it
# is empty; folders that existed before the first install, and any file the installs did not
# place, are left alone; so are the user's data, settings, web data and cache (the README names
# them). <datadir> and <module dir> are relative to the prefix.
# Run as `cmake --build <build> --target uninstall`.
#
# Paths are bytes: the prefix may hold `[`, `*`, `;`, spaces or bytes that are not UTF-8, so no
# path is ever a pattern, and a folder is removed by rmdir, which removes only an empty one.
set -uo pipefail
export LC_ALL=C

build=$1 datadir=$2 module_dir=$3
manifest=$build/install_manifest.txt
if [[ ! -f $manifest ]]; then
  echo "Nothing to uninstall: $manifest does not exist (the build was never installed)." >&2
  exit 1
fi

# CMake writes its manifest one entry a line but splits a path at every `;`: joined again with
# `;`, the lines give back the list exactly as CMake held it.
listed=""
while IFS= read -r line || [[ -n $line ]]; do
  listed+=${listed:+;}$line
done <"$manifest"

# The root (DESTDIR and prefix) the install left for us, when it belongs to this manifest; else,
# from an install older than that file, the folder above bin/corvenmoor.
root=""
if [[ -f $build/install_root.txt ]]; then
  root=$(cat -- "$build/install_root.txt"; echo x)
  root=${root%x}
  [[ ";$listed;" == *";$root/$datadir/corvenmoor/install-record.txt;"* ]] || root=""
fi
if [[ -z $root ]]; then
  while IFS= read -r line; do
    [[ $line == /*/bin/corvenmoor ]] && root=${line%/bin/corvenmoor}
  done <"$manifest"
fi
if [[ -z $root ]]; then
  echo "Nothing to uninstall: $manifest names no installed program." >&2
  exit 1
fi

below_root() { [[ $1 == "$root"/?* ]]; }
files=() folders=("$root/$module_dir")
# Each manifest entry begins with the root, so an entry ends only where `;` and the root follow.
while IFS= read -r path; do
  below_root "$path" && files+=("$path")
done <<<"${listed//";$root/"/$'\n'"$root/"}"

record=$root/$datadir/corvenmoor/install-record.txt
if [[ -f $record ]]; then
  while IFS= read -r line; do
    case $line in
      "file "*) below_root "${line#file }" && files+=("${line#file }") ;;
      "folder "*) below_root "${line#folder }" && folders+=("${line#folder }") ;;
    esac
  done <"$record"
  files+=("$record")
fi

# The record and the manifest are plain text anyone may edit: a path is touched only when it lies
# in the prefix, with no `.` or `..` step and no symbolic link on the way that leads out of it
# (rm and rmdir follow every link but the last step's).
real_root=$(realpath -e -- "$root" 2>/dev/null) || real_root=""
inside_root() {
  local path=$1 parent
  below_root "$path" && [[ -n $real_root ]] || return 1
  [[ /${path#"$root"/}/ != */./* && /${path#"$root"/}/ != */../* ]] || return 1
  parent=$(realpath -e -- "${path%/*}" 2>/dev/null) || return 1
  [[ $parent == "$real_root" || $parent == "$real_root"/* ]]
}

status=0
for path in "${files[@]}"; do
  if ! inside_root "$path"; then
    [[ -L $path || -e $path ]] && echo "-- Left alone, outside the prefix: $path"
    continue
  fi
  if [[ -L $path || (-e $path && ! -d $path) ]]; then
    echo "-- Removing $path"
    rm -f -- "$path" || status=1
  fi
done
# Deepest first (a folder's path sorts after its parent's), so that a folder emptied by the
# removal of its subfolders goes too.
while IFS= read -r folder; do
  if inside_root "$folder" && [[ -d $folder && ! -L $folder ]] && rmdir -- "$folder" 2>/dev/null; then
    echo "-- Removing $folder/"
  fi
done < <(printf '%s\n' "${folders[@]}" | sort -ru)
exit "$status"
