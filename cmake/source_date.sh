#!/bin/sh
# The time that the release files carry in place of the time they were
# made, as Debian's reproducible builds do it: SOURCE_DATE_EPOCH from the
# environment where it is set, else the time of the checkout's last commit,
# else (a source tree without git) that of the changelog's latest entry.
#
#   source_date.sh             prints it, in seconds since 1970
#   source_date.sh CMD ARG...  runs CMD with SOURCE_DATE_EPOCH set to it
set -eu
src=$(cd "$(dirname "$0")/.." && pwd -P)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=
    # Only this tree's own history, not that of a repository around it;
    # read also where the checkout belongs to another user (which git
    # refuses unless told that the directory is safe).
    g() { git -c safe.directory="$src" -C "$src" "$@" 2>/dev/null; }
    if [ "$(g rev-parse --show-toplevel)" = "$src" ]; then
        SOURCE_DATE_EPOCH=$(g log -1 --format=%ct) || SOURCE_DATE_EPOCH=
    fi
    if [ -z "$SOURCE_DATE_EPOCH" ]; then
        # The trailer line: " -- name <address>  Thu, 24 Dec 2026 12:00:00 +0000".
        stamp=$(sed -n 's/^ -- .*>  //p' "$src/docs/changelog" | head -n 1)
        SOURCE_DATE_EPOCH=$(date -d "$stamp" +%s)
    fi
fi
export SOURCE_DATE_EPOCH
if [ $# -eq 0 ]; then
    echo "$SOURCE_DATE_EPOCH"
else
    exec "$@"
fi
