#!/bin/sh
# Requirements: Debian 12 with cmake, ninja-build, g++, libgtest-dev, libncurses-dev, tmux, strace, bindfs, fuse3, libfuse3-dev, pkg-config, groff-base, man-db, dpkg-dev, lintian, fakeroot, zip, unzip, clang, g++-12-multilib, dosbox, mtools, dosfstools, g++-mingw-w64-x86-64-posix, wine, wine64 (and for the cross group g++-s390x-linux-gnu, g++-aarch64-linux-gnu, qemu-user-static)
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
#            time, gdu, bfs, fd-find (and the fuse group's bindfs for its
#            FUSE lines)
#   docs     groff and man, for the manual pages and their check
#   packaging  dpkg-shlibdeps (the Debian package's dependencies),
#            lintian (its check), fakeroot (release files made by a user
#            other than root), zip (the Windows and DOS release files) and
#            unzip (their check)
#   fuzz     clang, for the fuzzing builds
#   dos      the DOS toolchain: g++ 12's 32-bit and 16-bit support
#            (g++-12-multilib, which unlike Debian's g++-multilib lives
#            beside the cross compilers), DOSBox, mtools, dosfstools
#   windows  the Windows toolchain: MinGW-w64 g++ and Wine
#   cross    the cross builds for s390x and arm64: Debian's cross compilers,
#            qemu-user-static, and each target's libtinfo and GoogleTest
#            from its own architecture's packages (libncurses-dev:s390x,
#            libgtest-dev:s390x and those of arm64)
#
#   scripts/setup.sh               every group but bench and cross
#   scripts/setup.sh build docs    only the groups named
#
# The cross group adds s390x and arm64 to dpkg's foreign architectures
# (dpkg --add-architecture) and installs the target's packages beside the
# host's, as Debian's multiarch does. Those packages must be of the very
# version of the host's (libc6:s390x of libc6's); where the archive has the
# target's at another version for now (a security update not yet built for
# it), they cannot be installed, and the group unpacks the same packages
# instead into /usr/local/lib/q-cross/<triple>, where the toolchain files
# (cmake/toolchains) look as well, without dpkg knowing of them. The cross
# group is left out of the default groups, as it changes dpkg's
# architectures; scripts/test.sh asks for it in its cross stage.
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
group_bench="hyperfine tree time gdu bfs fd-find"
group_docs="groff-base man-db"
group_packaging="dpkg-dev lintian fakeroot zip unzip"
group_fuzz="clang"
group_dos="g++-12-multilib dosbox mtools dosfstools"
group_windows="g++-mingw-w64-x86-64-posix wine wine64"
group_cross="g++-s390x-linux-gnu g++-aarch64-linux-gnu qemu-user-static"
# The cross targets as dpkg names them and their triples; what each needs of
# its own architecture's packages (libtinfo6 for the shared library that
# libncurses-dev's links name).
cross_archs="s390x:s390x-linux-gnu arm64:aarch64-linux-gnu"
cross_target_pkgs="libncurses-dev libgtest-dev"
cross_unpack_pkgs="libtinfo6 libncurses-dev libgtest-dev"
cross_root=/usr/local/lib/q-cross

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}
# The target's packages count as present when dpkg has them or when they
# have been unpacked (the stamp names them).
target_present() {
    arch=$1 triple=$2
    [ -f "$cross_root/$triple/.unpacked" ] && return 0
    for p in $cross_target_pkgs; do
        installed "$p:$arch" || return 1
    done
}

groups=${*:-build fuse docs packaging fuzz dos windows}
missing=""
# arch:triple of each cross target whose packages are missing.
cross_missing=""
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
        cross) pkgs=$group_cross ;;
        *) echo "setup.sh: unknown group '$g' (build, fuse, bench, docs, packaging, fuzz, dos, windows, cross)" >&2; exit 2 ;;
    esac
    lack=""
    for p in $pkgs; do
        installed "$p" || lack="$lack $p"
    done
    if [ "$g" = cross ]; then
        for t in $cross_archs; do
            if ! target_present "${t%%:*}" "${t#*:}"; then
                cross_missing="$cross_missing $t"
                for p in $cross_target_pkgs; do
                    lack="$lack $p:${t%%:*}"
                done
            fi
        done
    fi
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

apt_get() { $as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

# The cross targets' architectures, before apt reads its lists.
for t in $cross_missing; do
    arch=${t%%:*}
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "cross: adding the architecture $arch to dpkg"
        $as_root dpkg --add-architecture "$arch"
    fi
done
apt_get update

# A target whose packages cannot be installed beside the host's (apt says
# why when asked to try) gets them unpacked instead.
unpack=""
for t in $cross_missing; do
    arch=${t%%:*}
    want=""
    for p in $cross_target_pkgs; do
        want="$want $p:$arch"
    done
    # shellcheck disable=SC2086 # the package list is meant to split into words
    if ! why=$(apt_get install -s --no-install-recommends --no-remove $want 2>&1); then
        echo "cross: the $arch packages cannot be installed beside this machine's:"
        echo "$why" | grep -E '^ |^E:' | head -n 8
        echo "cross: unpacking them into $cross_root/${t#*:} instead"
        unpack="$unpack $t"
        for p in $want; do
            missing=$(echo " $missing " | sed "s| $p | |")
        done
    fi
done

# shellcheck disable=SC2086 # the package list is meant to split into words
set -- $missing
[ $# -eq 0 ] || apt_get install -y --no-install-recommends --no-remove "$@"

# Unpacks the target's packages into its folder below $cross_root: the
# files as the packages hold them, each absolute link made to point inside
# the folder, and a stamp naming what was unpacked.
for t in $unpack; do
    arch=${t%%:*} triple=${t#*:}
    dir=$cross_root/$triple
    debs=$(mktemp -d)
    chmod 755 "$debs"
    pkgs=""
    for p in $cross_unpack_pkgs; do
        pkgs="$pkgs $p:$arch"
    done
    # shellcheck disable=SC2086
    (cd "$debs" && $as_root apt-get download -o APT::Sandbox::User=root $pkgs) || { rm -rf "$debs"; exit 1; }
    $as_root sh -c '
        set -eu
        dir=$1 debs=$2
        rm -rf "$dir"
        mkdir -p "$dir"
        for deb in "$debs"/*.deb; do
            dpkg-deb -x "$deb" "$dir"
            dpkg-deb -f "$deb" Package Version Architecture | tr "\n" " " >>"$dir/.unpacked.new"
            echo >>"$dir/.unpacked.new"
        done
        find "$dir" -type l | while read -r link; do
            case $(readlink "$link") in
                /*) ln -sfn "$dir$(readlink "$link")" "$link" ;;
            esac
        done
        mv "$dir/.unpacked.new" "$dir/.unpacked"' sh "$dir" "$debs"
    $as_root rm -rf "$debs"
    echo "cross: unpacked$pkgs into $dir"
done
