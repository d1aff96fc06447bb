#!/bin/sh
# Checks the manual pages, an installation of the build and its packages:
#
#   packaging_test.sh CMAKE BUILD_DIR SOURCE_DIR Q_VERSION Q_EDIT_VERSION PACKAGE
#
# 1. Both pages format with groff -ww without a single warning, and q(1)
#    carries the text of every switch the help screen describes; the pages
#    and the programs' own texts name the versions the build declares, and
#    so does the changelog's latest entry.
# 2. `cmake --install` into a scratch prefix puts the programs, the pages
#    (compressed), the README, the copyright and the changelog where they
#    belong; the installed q lists a directory, the installed q_edit shows
#    its usage and rewrites a copy of the installed q.
# 3. cpack makes the Debian package and the portable archive: the package
#    holds stripped programs linked against the shared libraries with their
#    dependencies declared, and lintian reports nothing on it; the archive
#    holds the build's programs, stripped, which run from where it is
#    unpacked.
#
# A part whose tool is missing prints SKIPPED and why; any failed check
# prints FAIL and makes the status 1.
set -u
cmake=$1 build=$2 src=$3 q_version=$4 edit_version=$5 package=$6

status=0
fail() { echo "FAIL: $*"; status=1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# man may read the pages as its own user: the scratch tree must be readable.
chmod 755 "$tmp"

# --- 1. Manual pages ------------------------------------------------------
if command -v groff >/dev/null 2>&1; then
    for page in q q_edit; do
        warnings=$(groff -ww -man -Tutf8 -z "$src/docs/$page.1" 2>&1)
        if [ -n "$warnings" ]; then
            fail "groff warns about docs/$page.1:"
            printf '%s\n' "$warnings"
        fi
    done
else
    echo "SKIPPED: manual page check: groff is not installed (package groff-base)"
fi
grep -q "^\.TH Q 1 .* \"q $q_version\"" "$src/docs/q.1" ||
    fail "docs/q.1 does not name version $q_version in its title line"
grep -q "^\.TH Q_EDIT 1 .* \"q_edit $edit_version\"" "$src/docs/q_edit.1" ||
    fail "docs/q_edit.1 does not name version $edit_version in its title line"
head -n 1 "$src/docs/changelog" | grep -q "^$package ($q_version) " ||
    fail "docs/changelog's latest entry is not $package $q_version"

# --- 2. Installation --------------------------------------------------------
prefix=$tmp/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log"
    fail "cmake --install $build failed"
    exit 1
fi

for f in bin/q bin/q_edit; do
    [ -x "$prefix/$f" ] || fail "$f not installed as a program"
done
doc=share/doc/$package
for f in share/man/man1/q.1.gz share/man/man1/q_edit.1.gz $doc/README.md $doc/copyright \
    $doc/changelog.gz; do
    [ -f "$prefix/$f" ] || fail "$f not installed"
done
for page in q q_edit; do
    gzip -dc "$prefix/share/man/man1/$page.1.gz" | cmp -s - "$src/docs/$page.1" ||
        fail "share/man/man1/$page.1.gz is not docs/$page.1"
done
for f in Q.EXE Q_EDIT.EXE; do
    if [ -e "$build/dos/$f" ] && [ ! -f "$prefix/share/q/dos/$f" ]; then
        fail "share/q/dos/$f not installed although the build made it"
    fi
done
cmp -s "$src/README.md" "$prefix/$doc/README.md" ||
    fail "installed README.md differs from the source"

# The installed lister on a directory of its own: a file and a subdirectory,
# listed in the built-in normal layout with the counts line.
mkdir -p "$tmp/data/Beta"
printf 'hello\n' >"$tmp/data/alpha.txt"
listing=$(cd "$tmp/data" && "$prefix/bin/q" /T)
rc=$?
[ "$rc" -eq 0 ] || fail "installed q /T ended with status $rc"
for want in '<dir>  BETA' '6  alpha.txt' '1 Files' '1 Subdirectories'; do
    case $listing in
        *"$want"*) ;;
        *) fail "installed q /T does not show '$want'" ;;
    esac
done

# The installed editor: usage and status 10 without a file.
usage=$("$prefix/bin/q_edit")
rc=$?
[ "$rc" -eq 10 ] || fail "installed q_edit without arguments ended with status $rc, not 10"
case $usage in
    *"This program changes the default options"*) ;;
    *) fail "installed q_edit shows no usage text" ;;
esac
case $usage in
    *"   Q_EDIT version $edit_version.  Please report"*) ;;
    *) fail "q_edit's usage does not name version $edit_version" ;;
esac

# --version from both, one line each, with the versions CMake declares.
v=$("$prefix/bin/q" --version) || fail "installed q --version failed"
[ "$v" = "q $q_version" ] || fail "installed q --version says '$v', not 'q $q_version'"
v=$("$prefix/bin/q_edit" --version) || fail "installed q_edit --version failed"
[ "$v" = "q_edit $edit_version" ] || fail "installed q_edit --version says '$v'"

# The installed lister still holds its settings block: the editor finds and
# rewrites it in a copy, and the copy then lists wide (no sizes, no <dir>).
cp "$prefix/bin/q" "$tmp/q_copy"
"$prefix/bin/q_edit" "$tmp/q_copy" /W >"$tmp/edit.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || { cat "$tmp/edit.log"; fail "installed q_edit on a copy of q ended with status $rc"; }
wide=$(cd "$tmp/data" && "$tmp/q_copy" /T)
case $wide in
    *'<dir>'*) fail "the copy rewritten with /W does not list wide" ;;
    *BETA*) ;;
    *) fail "the copy rewritten with /W does not list the directory" ;;
esac

# Every switch text of the help screen is in q(1), word for word. The help
# goes to standard output only without a terminal, hence setsid. Each line of
# the help's description block holds one or two "/X  text" cells; '%' there
# stands for the switch's argument, which the page writes as x.
if ! command -v groff >/dev/null 2>&1; then
    echo "SKIPPED: help texts in q(1): groff is not installed (package groff-base)"
elif ! command -v setsid >/dev/null 2>&1; then
    echo "SKIPPED: help texts in q(1): setsid is not installed (package util-linux)"
else
    setsid -w "$prefix/bin/q" '/?' </dev/null >"$tmp/help.txt" 2>&1
    rc=$?
    [ "$rc" -eq 0 ] || fail "installed q /? ended with status $rc"
    [ "$(head -n 1 "$tmp/help.txt")" = "Console file lister  -  version $q_version" ] ||
        fail "the help's first line does not name version $q_version"
    awk '{
        n = split($0, cell, /  +/)
        for (i = 1; i < n; i++)
            if (cell[i] ~ /^ ?\/[A-Z0-9?%]/) {
                text = cell[i + 1]
                sub(/:[0-9]+$/, ":", text)
                gsub(/%/, "x", text)
                sub(/ +$/, "", text)
                print text
            }
    }' "$tmp/help.txt" >"$tmp/help_texts"
    [ "$(wc -l <"$tmp/help_texts")" -ge 15 ] ||
        fail "found only $(wc -l <"$tmp/help_texts") switch texts in the help screen"
    # One line per paragraph, no hyphenation, plain ASCII, blanks squeezed.
    groff -man -Tascii -rLL=2000n -rHY=0 -P-cbou "$src/docs/q.1" 2>/dev/null |
        tr -s ' ' >"$tmp/q.txt"
    while IFS= read -r text; do
        grep -qF -- "$text" "$tmp/q.txt" || fail "q(1) lacks the help text '$text'"
    done <"$tmp/help_texts"
fi

# man finds the installed pages.
if command -v man >/dev/null 2>&1; then
    for page in q q_edit; do
        MANWIDTH=80 man -M "$prefix/share/man" -P cat "$page" >"$tmp/man.txt" 2>&1
        grep -q "^NAME" "$tmp/man.txt" || { cat "$tmp/man.txt"; fail "man $page does not show the installed page"; }
    done
else
    echo "SKIPPED: man on the installed pages: man is not installed (package man-db)"
fi

# --- 3. Packages -------------------------------------------------------------
# ELF facts of a program: "static" when it names no program interpreter,
# "stripped" when it has no symbol table, and the shared libraries it needs.
elf_linking() { readelf -lW "$1" | grep -q 'Requesting program interpreter' && echo dynamic || echo static; }
elf_stripped() { readelf -SW "$1" | grep -q ' \.symtab ' && echo unstripped || echo stripped; }
elf_needs() { readelf -dW "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

if ! command -v readelf >/dev/null 2>&1; then
    echo "SKIPPED: packages: readelf is not installed (package binutils)"
elif ! command -v dpkg-deb >/dev/null 2>&1; then
    echo "SKIPPED: packages: dpkg-deb is not installed (package dpkg)"
else
    pkg=$tmp/packages
    cpack=$(dirname "$cmake")/cpack
    if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$pkg" -G "DEB;TGZ" >"$tmp/cpack.log" 2>&1; then
        cat "$tmp/cpack.log"
        fail "cpack failed"
    fi
    deb=$(ls "$pkg"/"${package}"_"${q_version}"_*.deb 2>/dev/null | head -n 1)
    tgz=$(ls "$pkg"/"${package}"-"${q_version}"-linux-*.tar.gz 2>/dev/null | head -n 1)
    [ -n "$deb" ] || fail "cpack made no ${package}_${q_version}_<arch>.deb"
    [ -n "$tgz" ] || fail "cpack made no ${package}-${q_version}-linux-<arch>.tar.gz"

    if [ -n "$deb" ]; then
        mkdir "$tmp/deb"
        dpkg-deb -x "$deb" "$tmp/deb"
        [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "the package is not named $package"
        for f in q q_edit; do
            p=$tmp/deb/usr/bin/$f
            [ -x "$p" ] || { fail "the package holds no usr/bin/$f"; continue; }
            [ "$(elf_linking "$p")" = dynamic ] || fail "usr/bin/$f of the package is linked statically"
            [ "$(elf_stripped "$p")" = stripped ] || fail "usr/bin/$f of the package is not stripped"
        done
        # The lister reads terminfo (the editor has no use for it).
        elf_needs "$tmp/deb/usr/bin/q" | grep -q '^libtinfo\.so' ||
            fail "usr/bin/q of the package does not use libtinfo.so"
        case $(dpkg-deb -f "$deb" Depends) in
            *libtinfo6*) ;;
            *) fail "the package does not declare its dependency on libtinfo6" ;;
        esac
        for f in usr/share/man/man1/q.1.gz usr/share/man/man1/q_edit.1.gz \
            usr/share/doc/$package/copyright usr/share/doc/$package/changelog.gz; do
            [ -f "$tmp/deb/$f" ] || fail "the package holds no $f"
        done
        # The pages name the documents where the package puts them.
        for page in q q_edit; do
            for f in $(grep -o '/usr/share/doc/[^ ]*' "$src/docs/$page.1" | sed 's/\\-/-/g' | sort -u); do
                [ -f "$tmp/deb$f" ] || fail "docs/$page.1 names $f, which the package does not hold"
            done
        done
        v=$("$tmp/deb/usr/bin/q" --version) || fail "the package's q --version failed"
        [ "$v" = "q $q_version" ] || fail "the package's q --version says '$v'"

        # lintian as an ordinary user (as root it warns that it is root),
        # in a scratch directory of its own.
        if ! command -v lintian >/dev/null 2>&1; then
            echo "SKIPPED: lintian on the package: lintian is not installed (scripts/setup.sh packaging)"
        else
            mkdir "$tmp/lintian"
            chmod 777 "$tmp/lintian"
            cp "$deb" "$tmp/lintian/"
            chmod 644 "$tmp/lintian/$(basename "$deb")"
            as_user=""
            if [ "$(id -u)" -eq 0 ]; then
                as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
            fi
            report=$(cd "$tmp/lintian" && HOME=$tmp/lintian TMPDIR=$tmp/lintian \
                $as_user lintian "$(basename "$deb")" 2>&1)
            rc=$?
            if [ "$rc" -ne 0 ] || [ -n "$report" ]; then
                printf '%s\n' "$report"
                fail "lintian reports on the package (status $rc)"
            else
                echo "lintian $(lintian --version | sed 's/^Lintian v//'): nothing to report on $(basename "$deb")"
            fi
        fi
    fi

    if [ -n "$tgz" ]; then
        mkdir "$tmp/tgz"
        tar -xzf "$tgz" -C "$tmp/tgz"
        top=$tmp/tgz/$(basename "$tgz" .tar.gz)
        [ -d "$top" ] || fail "the archive does not unpack into $(basename "$top")/"
        for f in q q_edit; do
            p=$top/bin/$f
            [ -x "$p" ] || { fail "the archive holds no bin/$f"; continue; }
            [ "$(elf_linking "$p")" = "$(elf_linking "$build/$f")" ] ||
                fail "bin/$f of the archive is not linked as the build's $f"
            [ "$(elf_stripped "$p")" = stripped ] || fail "bin/$f of the archive is not stripped"
        done
        for f in share/man/man1/q.1.gz share/doc/$package/README.md; do
            [ -f "$top/$f" ] || fail "the archive holds no $f"
        done
        listing=$(cd "$tmp/data" && "$top/bin/q" /T /B)
        case $listing in
            *alpha.txt*) ;;
            *) fail "q from the archive does not list a directory" ;;
        esac
        # README's way to unpack it, as written, into a home that has no
        # ~/opt yet, and its PATH line (for this version and machine).
        unpack=$(sed -n 's/^    \(mkdir -p ~\/opt && tar -xzf q-lister-.*\)$/\1/p' "$src/README.md")
        path_line=$(sed -n 's/^    \(export PATH="$HOME\/opt\/q-lister-.*\)$/\1/p' "$src/README.md")
        mkdir "$tmp/home"
        if [ -z "$unpack" ] || [ -z "$path_line" ]; then
            fail "README shows no command to unpack the archive below ~/opt, or no PATH line for it"
        elif ! (cd "$(dirname "$tgz")" && HOME=$tmp/home sh -c "$unpack"); then
            fail "README's '$unpack' fails"
        else
            folder=$(basename "$tgz" .tar.gz)
            found=$(HOME=$tmp/home sh -c "$path_line; command -v q")
            case $path_line in
                *"/$folder/"*)
                    [ "$found" = "$tmp/home/opt/$folder/bin/q" ] ||
                        fail "after README's commands, q is '$found', not the unpacked one" ;;
                *"q-lister-$q_version-linux-"*)
                    echo "SKIPPED: README's PATH line names another machine's archive than $folder" ;;
                *) fail "README's PATH line does not name version $q_version" ;;
            esac
        fi
    fi
fi

[ "$status" -eq 0 ] && echo "packaging checks passed"
exit "$status"
