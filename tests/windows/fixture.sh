#!/bin/sh
# Prepares the wine prefix for the Windows tests: makes the prefix, and maps
# a fixture directory made here as drive D:, with a volume label and entries
# whose attributes come from the host side.
#
#   fixture.sh WINE-RUN PREFIX DIR
#
# In DIR (made afresh): .windows-label (wine's label of the drive: QFIXTURE),
# plain.txt (6 bytes), ro.txt (mode 444: read-only), .dotfile (hidden),
# sub/ (a directory with one file) and link (a symbolic link to sub: a
# reparse point). The wine server is started afresh afterwards, so that
# programs see the new drive, and stays until the tests end it.
set -eu
run=$1 prefix=$2 dir=$3

rm -rf "$dir"
mkdir -p "$dir/sub"
printf 'QFIXTURE\n' >"$dir/.windows-label"
printf 'plain\n' >"$dir/plain.txt"
printf 'ro\n' >"$dir/ro.txt"
chmod 444 "$dir/ro.txt"
printf 'dot\n' >"$dir/.dotfile"
printf 'in sub\n' >"$dir/sub/inner.txt"
ln -s sub "$dir/link"

"$run" --prefix="$prefix" --init
mkdir -p "$prefix/dosdevices"
ln -sfn "$dir" "$prefix/dosdevices/d:"
"$run" --prefix="$prefix" --kill
"$run" --prefix="$prefix" --serve
