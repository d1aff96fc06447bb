#!/bin/sh
# Prepares the wine prefix for the Windows tests: makes the prefix, and maps
# a fixture directory made here as drive D:, with a volume label and entries
# whose attributes come from the host side.
#
#   fixture.sh WINE-RUN PREFIX DIR [SCREEN-DIR]
#
# In DIR (made afresh): .windows-label (wine's label of the drive: QFIXTURE),
# plain.txt (6 bytes), ro.txt (mode 444: read-only), .dotfile (hidden),
# sub/ (a directory with one file) and link (a symbolic link to sub: a
# reparse point). The same directory is the network share \\qserver\qshare
# (wine finds \\server\share in the prefix's dosdevices/unc/server/share).
# With SCREEN-DIR, drive E: is a second fixture made there for the screen
# checks of q.exe: files and directories with fixed names, sizes and times
# (2001-02-03 04:05:06 UTC), many/ with 30 files, and src/intl/ with names
# beyond ASCII (accents, Cyrillic, Japanese, an emoji). The wine server is
# started afresh afterwards, so that programs see the new drives, and stays
# until the tests end it.
set -eu
run=$1 prefix=$2 dir=$3 screen=${4:-}

rm -rf "$dir"
mkdir -p "$dir/sub"
printf 'QFIXTURE\n' >"$dir/.windows-label"
printf 'plain\n' >"$dir/plain.txt"
printf 'ro\n' >"$dir/ro.txt"
chmod 444 "$dir/ro.txt"
printf 'dot\n' >"$dir/.dotfile"
printf 'in sub\n' >"$dir/sub/inner.txt"
ln -s sub "$dir/link"

if [ -n "$screen" ]; then
    rm -rf "$screen"
    mkdir -p "$screen/DOCS" "$screen/src/intl" "$screen/many"
    printf 'E-SCREEN\n' >"$screen/.windows-label"
    for f in readme a.txt b.exe c.zip d.com e.cmd f.inf g.dat src/main.c; do
        printf '%s\n' "$f" >"$screen/$f"
    done
    for f in 'Été.txt' 'Ünïcødé.doc' 'Привет.txt' '日本語.txt' 'a😀b.txt'; do
        printf 'x\n' >"$screen/src/intl/$f"
    done
    i=1
    while [ $i -le 30 ]; do
        n=$(printf '%02d' $i)
        head -c $((i * 100)) /dev/zero >"$screen/many/file$n.txt"
        i=$((i + 1))
    done
    find "$screen" -exec touch -h -d '2001-02-03 04:05:06 UTC' {} +
fi

"$run" --prefix="$prefix" --init
mkdir -p "$prefix/dosdevices/unc/qserver"
ln -sfn "$dir" "$prefix/dosdevices/d:"
ln -sfn "$dir" "$prefix/dosdevices/unc/qserver/qshare"
if [ -n "$screen" ]; then
    ln -sfn "$screen" "$prefix/dosdevices/e:"
else
    rm -f "$prefix/dosdevices/e:"
fi
"$run" --prefix="$prefix" --kill
"$run" --prefix="$prefix" --serve
