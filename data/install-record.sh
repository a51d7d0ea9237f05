#!/usr/bin/env bash
# The file-system side of the install record (see install-record.cmake, which runs it twice per
# install). Paths are bytes here: the prefix may hold `[`, `*`, `;`, spaces or bytes that are not
# UTF-8, so nothing below is a glob pattern or a CMake list, and every path is quoted.
#
#   install-record.sh begin <root> <bindir> <libdir> <datadir>
#     prints, one a line, the folders an install may create that exist already
#   install-record.sh end <root> <bindir> <libdir> <datadir> <folders before> <installed files> <root file>
#     adds the installed files (CMake's manifest list: entries joined by `;`) and the folders this
#     install created to the record in the prefix, and writes the root to <root file> for the
#     uninstall
# <root> is DESTDIR and the prefix; <bindir>, <libdir> and <datadir> are relative to it.
set -euo pipefail
export LC_ALL=C

step=$1 root=${2%/} bindir=$3 libdir=$4 datadir=$5
# A prefix (or DESTDIR) given relative is taken, as CMake takes it, from the folder the install
# runs in: the manifest's entries are absolute, and a relative root could start with `-`.
destdir=${DESTDIR-}
[[ -z $destdir || $destdir == /* ]] || destdir=$(pwd -P)/$destdir
[[ $2 == /* ]] || root=$(pwd -P)/$root
if [[ $root == *$'\n'* ]]; then
  echo "install-record: the install prefix holds a line break, which the install record cannot keep: $root" >&2
  exit 1
fi
icons=$root/$datadir/icons/hicolor
record=$root/$datadir/corvenmoor/install-record.txt

below_root() { [[ $1 == "$root"/?* ]]; }

# The folders an install may create: those of the install rules and their parents up to the
# prefix (icon folders below the theme are told by their place, see below).
in_reach() {
  local relative folder
  for relative in "$bindir" "$libdir/corvenmoor" "$datadir/applications" "$datadir/metainfo" \
    "$datadir/corvenmoor" "$datadir/icons/hicolor"; do
    folder=$root/$relative
    while below_root "$folder"; do
      printf '%s\n' "$folder"
      folder=${folder%/*}
    done
  done
}

if [[ $step == begin ]]; then
  while IFS= read -r folder; do
    [[ -d $folder ]] && printf '%s\n' "$folder"
  done < <(in_reach | sort -u)
  # Every folder below the icon theme (one per icon size), symbolic links left out.
  [[ -d $icons && ! -L $icons ]] && find "$icons" -mindepth 1 -type d -print
  exit 0
fi

[[ $step == end ]] || { echo "install-record: the step must be begin or end, not $step" >&2; exit 2; }
before=$6 installed=$7 root_file=$8

declare -A existed reach
while IFS= read -r folder; do [[ -n $folder ]] && existed[$folder]=1; done <<<"$before"
while IFS= read -r folder; do reach[$folder]=1; done < <(in_reach)

# CMake joins the manifest's entries with `;` and a prefix may hold one too: each entry begins
# with the prefix, so an entry ends only where `;` and the prefix follow. The entries leave out
# DESTDIR (CMake's install scripts inherit it from the environment), which the root holds.
prefix=${root#"$destdir"}
files=()
while IFS= read -r path; do
  path=$destdir$path
  below_root "$path" && files+=("$path")
done <<<"${installed//";$prefix/"/$'\n'"$prefix/"}"
files+=("$record")

mkdir -p -- "${record%/*}"
# A folder this install created: in reach (or below the icon theme), missing at the begin step,
# there now. Anything else is taken as a folder that existed, so it is never removed.
created=()
for path in "${files[@]}"; do
  folder=${path%/*}
  while below_root "$folder" && [[ -z ${existed[$folder]-} ]]; do
    if [[ -d $folder && (-n ${reach[$folder]-} || $folder == "$icons"/?*) ]]; then
      created+=("$folder")
    fi
    folder=${folder%/*}
  done
done

{
  [[ -f $record ]] && cat -- "$record"
  printf 'file %s\n' "${files[@]}"
  ((${#created[@]} == 0)) || printf 'folder %s\n' "${created[@]}"
} | grep -v '^$' | sort -u >"$record.new"
mv -f -- "$record.new" "$record"
printf '%s' "$root" >"$root_file"
