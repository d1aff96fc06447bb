#!/usr/bin/env bash
# Checks a cross-built q and q_edit against the native ones:
#
#   compare.sh NATIVE_DIR CROSS_DIR RUN...
#
# NATIVE_DIR and CROSS_DIR are build folders holding q and q_edit; RUN... is
# the command that runs a program of the cross build (the emulator, for
# instance sh cmake/toolchains/qemu-run.sh qemu-s390x-static s390x-linux-gnu --).
#
# 1. Both listers list one fixture with every switch set of a table and
#    must agree byte for byte: standard output, standard error and exit
#    code. The fixture has a sparse file past 4 GB and others past 2 GB and
#    at 2^32 bytes, sizes at the edges of the fields, names with spaces,
#    UTF-8 (wide and combining), invalid UTF-8, control characters and a
#    backslash, every attribute (directory, hidden, read-only, system: a
#    FIFO and a dangling link; archive), links to a file and a directory,
#    and times before 1980, past 2038 and past 2107.
# 2. q_edit's settings block is all bytes, so one q_edit edits any build:
#    each q_edit rewrites a copy of each q, and the two editors' results
#    are the same file, byte for byte; the edited listers list alike; and
#    DEFAULT gives back the file as built.
#
# Prints each case that differs with a diff of the two, and ends with 1 if
# any did. Leaves nothing behind.
set -u
native=$(cd "$1" && pwd) cross=$(cd "$2" && pwd) || exit 2
shift 2
run=("$@")

status=0
fail() { echo "FAIL: $*"; status=1; }

tmp=$(mktemp -d)
cleanup() {
    chmod -R u+w "$tmp" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
# One time zone for both, with daylight saving time, that needs no tzdata.
export TZ='CET-1CEST,M3.5.0,M10.5.0/3'
unset Q QDRIVES QTHREADS NO_COLOR COLORFGBG

# --- the fixture -------------------------------------------------------------
f=$tmp/Fixture
mkdir -p "$f/Sub/Deeper" "$f/Empty" "$f/.git/objects" "$f/Read Only Dir"
at() { touch -h -d "$1 UTC" "$f/$2"; }
sized() { truncate -s "$2" "$f/$1"; }
sized big.iso 5368709120              # 5 GB, sparse
sized three.img 3000000000            # between 2 GB and 4 GB
sized four.img 4294967296             # 2^32
sized zero 0
sized one.txt 1
sized k999.txt 999
sized k1000.txt 1000
sized k1023.dat 1023
sized k1024.dat 1024
sized eight.bin 99999999              # the widest size that fits
sized nine.bin 100000000              # the first in the short form
printf 'hello\n' >"$f/Sub/hello.txt"
printf 'deeper\n' >"$f/Sub/Deeper/down.cpp"
sized Sub/Deeper/large.dat 2500000000
for n in 'with space.txt' UPPER.TXT lower.txt MiXeD.Cpp 'ünïcode.txt' '日本語.md' \
    "$(printf 'e\314\201t\303\251')" "$(printf 'bad\377\376.bin')" "$(printf 'tab\tname')" \
    'back\slash' 'trailing.' noext a.b.c.d -dash "it's.txt" '..dots..' \
    "$(printf '%0200d' 0).long"; do
    printf '%s' "$n" >"$f/$n"
done
printf 'hidden\n' >"$f/.hidden"
printf 'ro\n' >"$f/readonly.txt"
chmod 444 "$f/readonly.txt"
mkfifo "$f/fifo"
ln -s hello.txt "$f/Sub/link.txt"
ln -s Sub "$f/dirlink"
ln -s nothere "$f/dangling"
printf 'x' >"$f/Read Only Dir/inside.h"
# A tenth of a page of entries more, for the columns of every layout.
i=0
while [ $i -lt 40 ]; do
    printf '%d' $i >"$f/Sub/n$i.h"
    i=$((i + 1))
done
# Times in UTC: before 1980, its first second, an odd second, past 2^31
# seconds, the last and past the last that a FAT date holds, and either
# side of the clock changes.
at '1975-06-01 12:00:00' one.txt
at '1979-12-31 23:00:00' zero
at '1999-12-31 22:59:59' k999.txt
at '2038-01-19 03:14:08' k1000.txt
at '2107-12-31 22:59:58' k1023.dat
at '2110-01-01 00:00:00' k1024.dat
at '2024-03-31 00:59:59' big.iso      # the last second before summer time
at '2024-03-31 01:00:00' lower.txt    # its first
at '2024-10-27 00:30:00' three.img    # the hour taken twice, first
at '2024-10-27 01:30:00' four.img     # and again
at '2000-02-29 13:37:42' "$(printf 'e\314\201t\303\251')"
at '2020-05-05 05:05:05' dirlink
at '2001-01-01 00:00:01' Sub
chmod 555 "$f/Read Only Dir"

# --- the listers -------------------------------------------------------------
# run_case [VAR=VALUE...] -- ARGS...: both listers with the same arguments and
# environment, in the fixture, without a terminal (setsid), compared.
n_cases=0
run_case() {
    local envs=()
    while [ "$1" != -- ]; do
        envs+=("$1")
        shift
    done
    shift
    n_cases=$((n_cases + 1))
    local what="q $* ${envs[*]}"
    (cd "$f" && env "${envs[@]}" setsid -w "$native/q" "$@" </dev/null >"$tmp/native" 2>&1
        echo "exit code $?" >>"$tmp/native")
    (cd "$f" && env "${envs[@]}" setsid -w "${run[@]}" "$cross/q" "$@" </dev/null >"$tmp/cross" 2>&1
        echo "exit code $?" >>"$tmp/cross")
    if ! cmp -s "$tmp/native" "$tmp/cross"; then
        fail "$what: the cross-built q differs (- native, + cross):"
        diff -u "$tmp/native" "$tmp/cross" | sed -n '3,40p'
    elif [ "$(wc -l <"$tmp/native")" -lt 2 ]; then
        fail "$what: no output to compare"
        cat "$tmp/native"
    fi
}

# Every layout, order and summary switch, walks, masks, sums and the help;
# the free space (/F) is left out, as it may change between two runs.
run_case -- /T
run_case -- /T /W
run_case -- /T /D /OD
run_case -- /T /L /O-S
run_case -- /T /L /OE /G /P /I
run_case -- /T /N /OU
run_case -- /T /D /H7 /O-N /JF
run_case -- /T /W /JD /E /C cpp txt md h
run_case -- /T /B /S
run_case -- /T /S /Z /P /I /L
run_case -- /T /Z /D /OS
run_case -- /T /L /S '*.TXT'
run_case -- /T /D 'SUB\DEEPER'
run_case "QDRIVES=D=$f" -- /T /L 'D:\SUB\*.H'
run_case 'Q=/W /E' -- /T /B /I
run_case -- /T /X
run_case -- /T /OQ
run_case -- /T nothere
run_case -- /T /A15,1,14:1
run_case -- /?
run_case -- --version

# --- the editors -------------------------------------------------------------
# Each editor rewrites a copy of each lister; ne = the native q_edit on the
# cross q, and so on.
e=$tmp/edit
mkdir "$e"
switches=(/W /OE /E /H3 '/A15,1,14:1' /C cpp h txt)
for who in native cross; do
    for what in native cross; do
        if [ $what = native ]; then src=$native/q; else src=$cross/q; fi
        cp "$src" "$e/$who-$what"
        if [ $who = native ]; then
            "$native/q_edit" "$e/$who-$what" "${switches[@]}" >"$tmp/edit.log" 2>&1
        else
            "${run[@]}" "$cross/q_edit" "$e/$who-$what" "${switches[@]}" >"$tmp/edit.log" 2>&1
        fi
        rc=$?
        [ $rc -eq 0 ] || { cat "$tmp/edit.log"; fail "the $who q_edit on the $what q ended with $rc"; }
        cmp -s "$src" "$e/$who-$what" && fail "the $who q_edit left the $what q as it was"
    done
done
cmp -s "$e/native-native" "$e/cross-native" ||
    fail "the two editors rewrite the native q differently"
cmp -s "$e/native-cross" "$e/cross-cross" ||
    fail "the two editors rewrite the cross-built q differently"
# The same bytes change in both listers.
changes() { cmp -l "$1" "$2" | awk '{print $2, $3}'; }
[ "$(changes "$native/q" "$e/native-native")" = "$(changes "$cross/q" "$e/native-cross")" ] ||
    fail "q_edit changes other bytes in the cross-built q than in the native one"
# The edited listers start from the new defaults, alike.
(cd "$f" && setsid -w "$e/native-native" /T </dev/null >"$tmp/native" 2>&1)
(cd "$f" && setsid -w "${run[@]}" "$e/cross-cross" /T </dev/null >"$tmp/cross" 2>&1)
cmp -s "$tmp/native" "$tmp/cross" || {
    fail "the edited listers list differently (- native, + cross):"
    diff -u "$tmp/native" "$tmp/cross" | sed -n '3,40p'
}
grep -q '<dir>' "$tmp/cross" && fail "the edited cross-built q does not list wide"
# DEFAULT gives back the lister as built.
"${run[@]}" "$cross/q_edit" "$e/cross-cross" DEFAULT >"$tmp/edit.log" 2>&1 ||
    { cat "$tmp/edit.log"; fail "the cross-built q_edit DEFAULT failed"; }
cmp -s "$e/cross-cross" "$cross/q" || fail "q_edit DEFAULT does not give back the cross-built q"

[ "$status" -eq 0 ] && echo "cross-built q agrees with the native one on $n_cases switch sets; q_edit edits both alike"
exit "$status"
