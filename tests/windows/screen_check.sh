#!/bin/sh
# Runs the console demo under wine in a console of 25 rows and 80 columns
# (a pseudo-terminal made by script(1): wine gives a usable console only to
# a program on a terminal), with keys queued by the harness, and compares
# the screen's characters and attributes with the expected dump.
#
#   screen_check.sh WINE-RUN PREFIX HARNESS DEMO [Q]
#
# With Q (q.exe), the lister's screens follow on drive E:, the screen
# fixture of fixture.sh, in the time zone UTC: colours per cell, the pause
# at a full screen, and the keys that end or continue the listing.
#
# With Q_UPDATE_SCREENS set, the dumps are written as the new expected ones
# (to be looked over before they are committed).
set -eu
run=$1 prefix=$2 harness=$3 demo=$4 q=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One screen: a name, the expected dump, the terminal's rows and columns,
# then the harness's options and the demo's arguments.
check() {
    name=$1 expected=$2 rows=$3 cols=$4
    shift 4
    # The terminal gets wine's own rendering of the console; only the dump
    # counts. A run that leaves no dump at all (wine ended before the
    # harness started, as a loaded machine sometimes sees) is run once more.
    for try in 1 2; do
        rm -f "$work/dump.txt"
        # script(1) passes the end of its input on to the terminal as its
        # end-of-file character, which wine's raw terminal mode makes NUL: a
        # key Ctrl-@ for the program. Its input is held open and empty
        # instead.
        rm -f "$work/in"
        mkfifo "$work/in"
        sleep 300 >"$work/in" &
        holder=$!
        script -qec "stty rows $rows cols $cols; '$run' --prefix='$prefix' '$harness' --dump 'Z:$work/dump.txt' $*" \
            /dev/null >"$work/terminal.txt" 2>&1 <"$work/in" || true
        kill "$holder" 2>/dev/null || true
        [ -f "$work/dump.txt" ] && break
        [ "$try" = 1 ] && echo "$name: no dump; running it once more"
    done
    if [ ! -f "$work/dump.txt" ]; then
        echo "$name: no dump; terminal output:"
        cat "$work/terminal.txt"
        return 1
    fi
    if [ -n "${Q_UPDATE_SCREENS:-}" ]; then
        cp "$work/dump.txt" "$expected"
    fi
    if ! diff -u "$expected" "$work/dump.txt" >"$work/diff.txt"; then
        echo "$name: screen differs from $expected"
        cat "$work/diff.txt"
        return 1
    fi
    echo "$name: ok"
}

status=0
# Colours, glyphs, motions, wrapping, blanking, scrolling and keys.
check screen "$here/demo_screen.txt" 25 80 --attr 17 \
    --keys 'esc,esc0,ctrl-c,enter,x,up,f1,shift,focus,x3:z,astral,tab' \
    "'Z:$demo'" screen 12 || status=1
# The teletype sink on a console: UTF-16 text through WriteConsoleW, one
# line per line end, in the console's own attribute.
check tty "$here/demo_tty.txt" 12 40 --attr 1E "'Z:$demo'" tty || status=1
# A cursor key, then nothing more waiting; the screen's size is the
# window's.
check keys "$here/demo_keys.txt" 12 40 --keys up "'Z:$demo'" keys 1 || status=1
# The screen's state as teletype text on the console, in a chosen
# directory; the console's attribute is the one the harness set.
check info "$here/demo_info.txt" 5 60 --attr 70 --cwd 'C:/windows' "'Z:$demo'" info || status=1
if [ -n "$q" ]; then
    TZ=UTC
    export TZ
    # Colours on a blue background: directories, files and the extensions'
    # colours keep it, the legend's blanks are black on it; the console's
    # colours are given back at the end.
    check q_colours "$here/q_screen_colours.txt" 25 80 --attr 17 "'Z:$q'" /W /E 'E:\\' || status=1
    # 30 entries one to a row: a full screen, then the pause line (its
    # arrow in the long layout's separator column), seen while q waits. Esc and
    # Ctrl-C (a key: processed input is off) end the listing there, the
    # line blanked, nothing more shown, exit code 0, the console's input
    # mode given back.
    check q_pause "$here/q_screen_pause.txt" 25 80 --at-pause --keys esc "'Z:$q'" /L 'E:\\many' || status=1
    check q_esc "$here/q_screen_pause_end.txt" 25 80 --keys esc "'Z:$q'" /L 'E:\\many' || status=1
    check q_ctrl_c "$here/q_screen_pause_end.txt" 25 80 --keys ctrl-c "'Z:$q'" /L 'E:\\many' || status=1
    # A cursor key (no character: read as 0) goes on: the rest scrolls in
    # and the summary follows.
    check q_go_on "$here/q_screen_pause_go_on.txt" 25 80 --keys up "'Z:$q'" /L 'E:\\many' || status=1
    # A buffer taller than the window: past the window's bottom the window
    # moves down over the buffer, and the rows it leaves stay there.
    check q_scrollback "$here/q_screen_scrollback.txt" 25 80 --buffer 40 --keys x \
        "'Z:$q'" /L 'E:\\many' || status=1
    # Output begins where earlier commands left the cursor: after 30 lines
    # of a command the cursor is on the bottom row, and the listing and the
    # help push the old lines up, below the last of them.
    check q_cursor "$here/q_screen_cursor.txt" 25 80 --lines 30 "'Z:$q'" /W 'E:\\' || status=1
    check q_cursor_help "$here/q_screen_cursor_help.txt" 25 80 --lines 30 "'Z:$q'" /? || status=1
    # A console of 40 columns: the long layout, 47 columns wide, wraps each
    # row onto two lines and the page holds 11 rows, so that its top is
    # still there at the pause; the pause line is 39 wide, its arrow in
    # column 33.
    check q_narrow "$here/q_screen_narrow.txt" 25 40 --at-pause --keys esc "'Z:$q'" /L 'E:\\many' || status=1
    # The help goes to the console in colour even with /T.
    check q_help "$here/q_screen_help.txt" 25 80 "'Z:$q'" /T "'/?'" || status=1
    # A console of 15 rows: the help does not fit and pauses as a listing
    # does, after a page of 13 rows, its pause line on the row below; Esc
    # ends it there, the line blanked, nothing more.
    check q_help_pause "$here/q_screen_help_pause.txt" 15 80 --at-pause --keys esc "'Z:$q'" "'/?'" || status=1
    # Standard output redirected, no /T: the listing is on the console all
    # the same, the file stays empty, and a note on standard error (the
    # console here) says so after the listing.
    check q_redirected "$here/q_screen_redirected.txt" 12 80 cmd.exe /c \
        "'Z:$q /W E:\\ > Z:$work/redirected.txt'" || status=1
    if [ -s "$work/redirected.txt" ]; then
        echo "q_redirected: standard output is not empty"
        status=1
    fi
    # --help is plain text on standard output: redirected, the file holds
    # it, in lines that end in CR LF, and the console shows nothing of it.
    check q_help_plain "$here/q_screen_help_plain.txt" 12 80 cmd.exe /c \
        "'Z:$q --help > Z:$work/help.txt'" || status=1
    if ! grep -q "^Current switches (except /A, /C): /N /JA .*"$(printf '\r')"\$" "$work/help.txt" ||
        ! head -n 1 "$work/help.txt" | grep -q "^Console file lister  -  version"; then
        echo "q_help_plain: standard output does not hold the plain help"
        status=1
    fi
    # /T on a console: plain text in the console's own colours.
    check q_tty "$here/q_screen_tty.txt" 12 80 --attr 1E "'Z:$q'" /T /W 'E:\\' || status=1
    # Names beyond ASCII whole on the screen, each cell in its colour: an
    # emoji (beyond U+FFFF, two cells) among accents, Cyrillic and Japanese.
    check q_intl "$here/q_screen_intl.txt" 12 80 --attr 17 "'Z:$q'" /W 'E:\\src\\intl' || status=1
    # A note on standard error, on the console, with a name beyond ASCII
    # and beyond the console's code page.
    check q_note "$here/q_screen_note.txt" 12 80 "'Z:$q'" /W 'E:\\öde€\\x' || status=1
    # Files take the console's code page: 437 as the console has it, '?'
    # for each column of what it lacks; UTF-8 once it is set to 65001.
    check q_pages "$here/q_screen_pages.txt" 12 80 cmd.exe /c \
        "'Z:$q /T /W E:\\src\\intl > Z:$work/page437.txt & chcp 65001 > nul & Z:$q /T /W E:\\src\\intl > Z:$work/page65001.txt'" ||
        status=1
    for want in "$(printf ' \220t\202.txt ')" "$(printf ' a??b.txt ')" "$(printf ' ??????.txt ')" \
        "$(printf '\304\304>')"; do
        grep -qF "$want" "$work/page437.txt" || { echo "q_pages: code page 437 lacks '$want'"; status=1; }
    done
    for want in ' Été.txt ' ' a😀b.txt ' ' 日本語.txt ' '──>'; do
        grep -qF "$want" "$work/page65001.txt" || { echo "q_pages: UTF-8 lacks '$want'"; status=1; }
    done
fi
exit $status
