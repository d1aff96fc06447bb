#!/bin/sh
# Requirements: Debian 12 with cmake, ninja-build, g++, libgtest-dev, libncurses-dev, tmux, strace, bindfs, fuse3, libfuse3-dev, pkg-config, groff-base, man-db, dpkg-dev, lintian, clang, g++-12-multilib, dosbox, mtools, dosfstools, g++-mingw-w64-x86-64-posix, wine, wine64
#
# Installs what this machine lacks of the packages above, in groups:
#
#   build    compiler, CMake, Ninja, GoogleTest, terminfo headers, tmux
#            (the terminal tests drive the lister inside tmux), strace (a
#            test counts the directory reads of a walk)
#   fuse     bindfs and fuse3: the read-ahead's tests list a tree again
#            through a FUSE mount of it; libfuse3-dev: they build a file
#            system of their own that answers slowly or never
#   bench    what bench/run.sh compares against: hyperfine, tree, GNU
#            time, gdu (and the fuse group's bindfs for its FUSE lines)
#   docs     groff and man, for the manual pages and their check
#   packaging  dpkg-shlibdeps (the Debian package's dependencies) and
#            lintian (its check)
#   fuzz     clang, for the fuzzing builds
#   dos      the DOS toolchain: g++ 12's 32-bit and 16-bit support
#            (g++-12-multilib, which unlike Debian's g++-multilib lives
#            beside the cross compilers), DOSBox, mtools, dosfstools
#   windows  the Windows toolchain: MinGW-w64 g++ and Wine
#
#   scripts/setup.sh               every group but bench
#   scripts/setup.sh build docs    only the groups named
#
# A package counts as present when dpkg has it installed. When nothing is
# missing no apt command runs at all; otherwise `apt-get update` runs once
# and one `apt-get install --no-remove` takes every missing package: it
# never removes a package, so a package that conflicts with one already
# installed stops the install with apt's reason instead of taking away
# what something else on the machine relies on. Runs as root, or through
# sudo when not root. Running it again changes nothing.
set -eu

group_build="cmake ninja-build g++ libgtest-dev libncurses-dev tmux strace"
group_fuse="bindfs fuse3 libfuse3-dev pkg-config"
group_bench="hyperfine tree time gdu"
group_docs="groff-base man-db"
group_packaging="dpkg-dev lintian"
group_fuzz="clang"
group_dos="g++-12-multilib dosbox mtools dosfstools"
group_windows="g++-mingw-w64-x86-64-posix wine wine64"

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

groups=${*:-build fuse docs packaging fuzz dos windows}
missing=""
for g in $groups; do
    case $g in
        build) pkgs=$group_build ;;
        fuse) pkgs=$group_fuse ;;
        bench) pkgs=$group_bench ;;
        docs) pkgs=$group_docs ;;
        packaging) pkgs=$group_packaging ;;
        fuzz) pkgs=$group_fuzz ;;
        dos) pkgs=$group_dos ;;
        windows) pkgs=$group_windows ;;
        *) echo "setup.sh: unknown group '$g' (build, fuse, bench, docs, packaging, fuzz, dos, windows)" >&2; exit 2 ;;
    esac
    lack=""
    for p in $pkgs; do
        installed "$p" || lack="$lack $p"
    done
    if [ -n "$lack" ]; then
        echo "$g: missing$lack"
        missing="$missing$lack"
    else
        echo "$g: complete"
    fi
done

if [ -z "$missing" ]; then
    echo "Nothing to install."
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "setup.sh: not root and no sudo; install as root:$missing" >&2
    exit 1
fi

# shellcheck disable=SC2086 # the package list is meant to split into words
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends --no-remove $missing
