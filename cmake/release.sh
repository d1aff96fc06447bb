#!/bin/sh
# Makes the release files of a build, each of which comes out the same, byte
# for byte, from every build of one commit (cmake/source_date.sh gives the
# one time they carry):
#
#   release.sh SOURCE_DIR BUILD_DIR VERSION CPACK [WINDOWS_DIR WINDOWS_STRIP DOS_DIR]
#
# into BUILD_DIR/release, made anew:
#   q-lister_VERSION_ARCH.deb              the Debian package (cpack)
#   q-lister-VERSION-linux-ARCH.tar.gz     the portable archive (cpack)
#   q-lister-VERSION-windows-x86_64.zip    q.exe, q_edit.exe (stripped),
#                                          README.txt (the help as text) and
#                                          LICENSE.txt in a folder of that
#                                          name, text with CR LF line ends
#   qVERSIONdos.zip (q133dos.zip)          Q.EXE, Q_EDIT.EXE and READ.ME
#                                          (CP437, CR LF) with no folder,
#                                          as a DOS program comes, every
#                                          name 8.3, the zip's own too
#   SHA256SUMS                             the checksums of the others
# The two zips are made only when WINDOWS_DIR (with the mingw-w64 strip)
# and DOS_DIR are given.
set -eu
src=$1 build=$2 version=$3 cpack=$4
windows=${5:-} strip=${6:-} dos=${7:-}
out=$build/release
# Byte order of names, no locale in any text, and the modes of files that
# cpack and this script make whatever the user's umask.
export LC_ALL=C
umask 022
SOURCE_DATE_EPOCH=$(sh "$src/cmake/source_date.sh")
export SOURCE_DATE_EPOCH

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d "$build/release-work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The archive's entries belong to the user who makes it (cpack of CMake 3.25
# has no choice of owner): fakeroot makes that root for any user, as
# Debian's packages are made.
as_root=
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v fakeroot >/dev/null 2>&1; then
        echo "release.sh: fakeroot is needed to make the release files as a user other than root (scripts/setup.sh packaging)" >&2
        exit 1
    fi
    as_root=fakeroot
fi
if ! $as_root "$cpack" --config "$build/CPackConfig.cmake" -B "$work/cpack" -G "DEB;TGZ" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
mv "$work"/cpack/*.deb "$work"/cpack/*.tar.gz "$out/"

# crlf < text: the text with CR LF line ends.
crlf() { sed 's/$/\r/'; }
# stamp FILE...: the release's time on files, their modes as given.
stamp() { touch -h -d "@$SOURCE_DATE_EPOCH" "$@"; }
# A zip's times are local times: these are UTC. -X leaves out the extra
# fields (owners, further times).
zipped() { TZ=UTC0 zip -X -9 -q "$@"; }

if [ -n "$windows" ]; then
    name=q-lister-$version-windows-x86_64
    d=$work/windows/$name
    mkdir -p "$d"
    cp "$windows/q.exe" "$windows/q_edit.exe" "$d/"
    # Stripped as the Linux packages' programs are; strip stamps a program
    # with SOURCE_DATE_EPOCH.
    "$strip" "$d/q.exe" "$d/q_edit.exe"
    # The help as q /? writes it without a terminal (the Windows build's
    # texts are those of this one), then the editor's usage (status 10).
    setsid -w "$build/q" '/?' </dev/null >"$work/help.txt"
    "$build/q_edit" >"$work/usage.txt" || [ $? -eq 10 ]
    { sed "s/@VERSION@/$version/g" "$src/docs/windows.txt"; cat "$work/help.txt"; echo; cat "$work/usage.txt"; } |
        crlf >"$d/README.txt"
    crlf <"$src/docs/copyright" >"$d/LICENSE.txt"
    chmod 755 "$d" "$d/q.exe" "$d/q_edit.exe"
    chmod 644 "$d/README.txt" "$d/LICENSE.txt"
    stamp "$d" "$d"/*
    (cd "$work/windows" && zipped "$out/$name.zip" "$name/" "$name/q.exe" "$name/q_edit.exe" \
        "$name/README.txt" "$name/LICENSE.txt")
fi

if [ -n "$dos" ]; then
    name=q$(echo "$version" | tr -d .)dos
    if [ ${#name} -gt 8 ]; then
        echo "release.sh: $name.zip is no 8.3 name" >&2
        exit 1
    fi
    d=$work/dos
    mkdir -p "$d"
    cp "$dos/Q.EXE" "$dos/Q_EDIT.EXE" "$d/"
    { sed "s/@VERSION@/$version/g" "$src/docs/dos.txt"; cat "$src/docs/copyright"; } |
        iconv -f UTF-8 -t CP437 | crlf >"$d/READ.ME"
    chmod 644 "$d"/*
    stamp "$d"/*
    # -k: entries as DOS makes them (8.3 names, the DOS attributes only).
    (cd "$d" && zipped -k "$out/$name.zip" Q.EXE Q_EDIT.EXE READ.ME)
fi

(cd "$out" && sha256sum -- * >"$work/SHA256SUMS")
mv "$work/SHA256SUMS" "$out/"
echo "Release files in $out:"
(cd "$out" && ls -l)
