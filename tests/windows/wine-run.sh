#!/bin/sh
# Runs a Windows program under wine in a private prefix, quietly.
#
#   wine-run.sh [--prefix=DIR] program.exe [arguments...]
#   wine-run.sh [--prefix=DIR] --kill
#   wine-run.sh [--prefix=DIR] --init
#   wine-run.sh [--prefix=DIR] --serve
#
# The prefix is DIR, else $Q_WINEPREFIX, else a per-user directory below
# $TMPDIR (or /tmp). It is made on first use, under a lock so that parallel
# tests wait for one another rather than both making it. --kill ends the
# prefix's wine server (and every program still running in it), waits
# until it has gone and removes the directory wine made for it below
# $TMPDIR (or /tmp); --init only makes the prefix; --serve makes it, starts
# its wine server to stay until --kill and waits until the server runs
# programs (a program then starts in a few hundredths of a second rather
# than more than a second).
#
# The exit status is the program's. wine gives a program a usable console
# only when it runs on a terminal; tests of the screen run this under a
# pseudo-terminal (script -qec ...). When standard output is not a
# terminal, a run that fails without printing anything on standard output
# (wine ended before the program started, as a loaded machine sometimes
# sees) is run once more; its output then comes when it has ended.
set -eu

prefix=${Q_WINEPREFIX:-${TMPDIR:-/tmp}/q-wineprefix-$(id -u)}
case ${1:-} in
--prefix=*)
    prefix=${1#--prefix=}
    shift
    ;;
esac

WINEPREFIX=$prefix
WINEDEBUG=-all
# No Mono or Gecko installer prompts; no menu entries written below $HOME.
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
WINEARCH=win64
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEARCH

if [ "${1:-}" = --kill ]; then
    if [ -d "$prefix" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        # The server's directory (its socket and lock), named in the prefix;
        # wine makes it again when a server next starts.
        server_dir=$(cat "$prefix/wineserver" 2>/dev/null || true)
        case $server_dir in
            wine-??????) rm -rf "${TMPDIR:-/tmp}/$server_dir" ;;
        esac
    fi
    exit 0
fi
if [ $# -eq 0 ]; then
    echo "usage: wine-run.sh [--prefix=DIR] program [arguments...] | --kill | --init | --serve" >&2
    exit 2
fi

# .q-ready marks a prefix whose making has ended (wine writes its registry
# files later, when its server stops).
if [ ! -f "$prefix/.q-ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/.q-ready" ]; then
            mkdir -p "$prefix"
            wineboot --init >/dev/null 2>&1 </dev/null
            touch "$prefix/.q-ready"
        fi
    ) 9>"$prefix.lock"
fi

[ "$1" = --init ] && exit 0
if [ "$1" = --serve ]; then
    # Neither the server nor the service programs that the first program
    # brings up (and that stay with the server) may hold the caller's
    # output open: a test runner would wait for them to end. The server
    # returns once it listens; a first program that fails (the services
    # still starting on a loaded machine) is tried again.
    for try in 1 2 3; do
        wineserver -p </dev/null >/dev/null 2>&1 || true
        if wine cmd.exe /c exit </dev/null >/dev/null 2>&1; then
            exit 0
        fi
        echo "wine-run.sh: the wine server of $prefix runs no program yet (try $try)" >&2
        sleep 1
    done
    echo "wine-run.sh: the wine server of $prefix does not run programs" >&2
    exit 1
fi
if [ -t 1 ]; then
    exec wine "$@"
fi
out=$(mktemp "$prefix.out.XXXXXX")
trap 'rm -f "$out"' EXIT
status=0
wine "$@" >"$out" || status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
    echo "wine-run.sh: $1 ended with status $status before printing anything; running it once more" >&2
    wineserver -p </dev/null >/dev/null 2>&1 || true
    status=0
    wine "$@" >"$out" || status=$?
fi
cat "$out"
exit "$status"
