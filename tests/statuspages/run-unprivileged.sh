#!/bin/sh
# Runs a test program as an unprivileged user started through su, as a user who logged in
# through su, sudo or ssh would run it: then some of its ancestors belong to root and cannot be
# looked into. Run as root (as CI does), it makes the user when missing and gives it a copy of
# the program in a folder it may enter; run as anyone else, it runs the program as it is.
# Usage: run-unprivileged.sh <test program> [arguments...]
set -eu
program=$1
shift
if [ "$(id -u)" != 0 ]; then
    exec "$program" "$@"
fi
user=corvenmoor-test
if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" 2>/dev/null \
        || id -u "$user" >/dev/null # made meanwhile by a parallel run
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$program" "$dir/"
chmod 755 "$dir" "$dir/$(basename "$program")"
command="cd /tmp && exec env"
for name in QT_QPA_PLATFORM ASAN_OPTIONS UBSAN_OPTIONS; do
    eval "value=\${$name-}"
    [ -n "$value" ] && command="$command $name='$value'"
done
command="$command '$dir/$(basename "$program")'"
for argument in "$@"; do
    command="$command '$argument'"
done
su -s /bin/sh "$user" -c "$command"
