#!/usr/bin/env bash
# Builds the release files twice and compares them:
#
#   release_test.sh DIR_A DIR_B [JOBS]
#
# 1. Two clean Release builds, in DIR_A and in DIR_B (a folder of another
#    name and depth), one after the other and so at other times, the second
#    with another time zone, locale and umask and, when this runs as root,
#    as another user (nobody), each make the target `release`. Every release file and every program they hold (q, q_edit,
#    the Debian package's pair, Q.EXE, Q_EDIT.EXE, q.exe, q_edit.exe) must
#    be the same, byte for byte.
# 2. The release files are those README.md lists, laid out as it says: the
#    Windows zip holds one folder with the stripped programs and the help
#    and licence as text with CR LF line ends; the DOS zip holds Q.EXE and
#    Q_EDIT.EXE as built and READ.ME in CP437 with CR LF line ends, every
#    name 8.3 and every entry made as DOS makes it; SHA256SUMS checks them
#    all.
#
# Prints FAIL and why for every check that fails and ends with 1 then.
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
a=$1 b=$2 jobs=${3:-$(nproc)}
status=0
fail() { echo "FAIL: $*"; status=1; }

version=$(sed -n 's/^project(q VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
dosname=q$(echo "$version" | tr -d .)dos.zip
winname=q-lister-$version-windows-x86_64
release_files=("SHA256SUMS" "q-lister-$version-linux-x86_64.tar.gz" "$winname.zip"
    "q-lister_${version}_amd64.deb" "$dosname")
programs=(q q_edit shared/q shared/q_edit dos/Q.EXE dos/Q_EDIT.EXE windows/q.exe windows/q_edit.exe)

# build DIR USER ENV...: a clean Release build in DIR and its release files,
# as USER (a user id, or - for this one) with the environment ENV; the time
# it took.
build() {
    local dir=$1 user=$2 start=$SECONDS as=()
    shift 2
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$user" != - ]; then
        chown "$user:$user" "$dir"
        as=(setpriv --reuid="$user" --regid="$user" --clear-groups env HOME="$dir")
    fi
    if ! "${as[@]}" env -u SOURCE_DATE_EPOCH "$@" sh -c '
        cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ_TESTS=OFF -DQ_WERROR=ON &&
            cmake --build "$2" -j "$3" && cmake --build "$2" --target release' sh "$src" "$dir" "$jobs" \
        >"$dir.log" 2>&1; then
        tail -n 40 "$dir.log"
        fail "the build in $dir failed (its log: $dir.log)"
        return 1
    fi
    echo "built $dir in $((SECONDS - start)) s${as:+, as user $user}"
}
# The second build as nobody where this runs as root and nobody may read
# the sources.
other=-
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1 &&
    setpriv --reuid=65534 --regid=65534 --clear-groups test -r "$src/CMakeLists.txt"; then
    other=65534
else
    echo "NOTE: both builds as user $(id -un): another user needs root and sources that user may read"
fi
build "$a" - LC_ALL=C TZ=UTC0 sh -c 'umask 022 && exec "$@"' sh || exit 1
build "$b" "$other" LC_ALL=C.UTF-8 TZ=XYZ-14 sh -c 'umask 002 && exec "$@"' sh || exit 1

# --- 1. the same bytes -------------------------------------------------------
for f in "${release_files[@]/#/release/}" "${programs[@]}"; do
    if [ ! -f "$a/$f" ]; then
        fail "the build made no $f"
    elif ! cmp -s "$a/$f" "$b/$f"; then
        fail "$f differs between the two builds ($(cmp "$a/$f" "$b/$f" 2>&1 | head -n 1))"
    fi
done
for f in "$a"/release/*; do
    case " ${release_files[*]} " in
        *" ${f##*/} "*) ;;
        *) fail "release/ holds ${f##*/}, which README.md does not list" ;;
    esac
done

# --- 2. what they hold -------------------------------------------------------
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
r=$a/release
(cd "$r" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not check the release files"

# crlf_only FILE: every line ends in CR LF, the last one too.
crlf_only() {
    [ -s "$1" ] && [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ] && ! grep -qv $'\r$' "$1"
}

if [ -f "$r/$winname.zip" ]; then
    want=$(printf '%s\n' "$winname/" "$winname/q.exe" "$winname/q_edit.exe" "$winname/README.txt" \
        "$winname/LICENSE.txt")
    [ "$(unzip -Z1 "$r/$winname.zip")" = "$want" ] ||
        fail "the Windows zip holds $(unzip -Z1 "$r/$winname.zip" | tr '\n' ' ')"
    unzip -q "$r/$winname.zip" -d "$tmp/win"
    w=$tmp/win/$winname
    for f in README.txt LICENSE.txt; do
        crlf_only "$w/$f" || fail "$f of the Windows zip does not end every line with CR LF"
    done
    grep -q "^Console file lister  -  version $version"$'\r'"$" "$w/README.txt" ||
        fail "README.txt of the Windows zip holds no help screen"
    grep -q "Q_EDIT version [0-9.]*\.  Please report" "$w/README.txt" ||
        fail "README.txt of the Windows zip holds no usage of q_edit"
    cmp -s <(sed 's/\r$//' "$w/LICENSE.txt") "$src/docs/copyright" ||
        fail "LICENSE.txt of the Windows zip is not docs/copyright"
    for f in q.exe q_edit.exe; do
        [ "$(head -c 2 "$w/$f")" = MZ ] || fail "$f of the Windows zip is no Windows program"
        if command -v x86_64-w64-mingw32-objdump >/dev/null 2>&1 &&
            x86_64-w64-mingw32-objdump -h "$w/$f" | grep -q '\.debug_'; then
            fail "$f of the Windows zip is not stripped"
        fi
    done
fi

if [ -f "$r/$dosname" ]; then
    [ "$(unzip -Z1 "$r/$dosname")" = "$(printf '%s\n' Q.EXE Q_EDIT.EXE READ.ME)" ] ||
        fail "the DOS zip holds $(unzip -Z1 "$r/$dosname" | tr '\n' ' ')"
    origins=$(unzip -Zv "$r/$dosname" | sed -n 's/^ *file system or operating system of origin: *//p' | sort -u)
    [ "$origins" = "MS-DOS, OS/2 or NT FAT" ] || fail "the DOS zip's entries are made on $origins"
    unzip -q "$r/$dosname" -d "$tmp/dos"
    for f in Q.EXE Q_EDIT.EXE; do
        cmp -s "$tmp/dos/$f" "$a/dos/$f" || fail "$f of the DOS zip is not the build's"
    done
    crlf_only "$tmp/dos/READ.ME" || fail "READ.ME of the DOS zip does not end every line with CR LF"
    { sed "s/@VERSION@/$version/g" "$src/docs/dos.txt"; cat "$src/docs/copyright"; } >"$tmp/readme"
    cmp -s <(sed 's/\r$//' "$tmp/dos/READ.ME" | iconv -f CP437 -t UTF-8) "$tmp/readme" ||
        fail "READ.ME of the DOS zip is not docs/dos.txt and docs/copyright in CP437"
fi

[ "$status" -eq 0 ] && echo "release files: the same bytes from both builds, laid out as README.md lists them"
exit "$status"
