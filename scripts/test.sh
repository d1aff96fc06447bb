#!/usr/bin/env bash
# Builds and runs every test: installs what the machine lacks, then the
# suite in a Debug build under AddressSanitizer and UBSan, the lister's tests
# under ThreadSanitizer (the read-ahead's threads), the suite again in a
# Release build, and each fuzz target for a few seconds. Warnings are errors
# here.
#
#   scripts/test.sh [-B DIR] [-j N]
#
#   -B DIR  the build folder (default: build): the Debug suite is built in
#           DIR/test, the ThreadSanitizer build in DIR/tsan, the Release
#           suite in DIR/release-test and the fuzz targets in DIR/fuzz
#   -j N    jobs for building and testing (default: $Q_JOBS, else the
#           number of processors)
#
# Every stage runs even when one before it failed, so that one run shows
# everything that fails; a summary at the end gives each stage's result and
# time, and the status is non-zero when any stage failed.
set -uo pipefail

usage() {
    echo "usage: scripts/test.sh [-B DIR] [-j N]" >&2
    exit 2
}
root=build
jobs=${Q_JOBS:-$(nproc)}
while getopts 'B:j:' opt; do
    case $opt in
        B) root=$OPTARG ;;
        j) jobs=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || usage
case $jobs in
    '' | *[!0-9]* | 0) echo "scripts/test.sh: -j wants a number of jobs, not '$jobs'" >&2; exit 2 ;;
esac
# The build folder as given, relative to where the script was started.
mkdir -p "$root" || exit 2
root=$(cd "$root" && pwd)
cd "$(dirname "$0")/.." || exit 2

results=()
failed=0
# stage NAME COMMAND...: runs the command as one stage and notes its result.
stage() {
    local name=$1 start=$SECONDS status=0
    shift
    echo "== $name"
    "$@" || status=$?
    local took=$((SECONDS - start))
    if [ "$status" -eq 0 ]; then
        results+=("ok      $name (${took} s)")
    else
        results+=("FAILED  $name (status $status, ${took} s)")
        failed=1
    fi
}
# suite DIR CMAKE-ARGS...: configures, builds and tests one build folder.
suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DQ_WERROR=ON "$@" &&
        cmake --build "$dir" -j "$jobs" &&
        ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}
# tsan DIR: the lister's tests under ThreadSanitizer; a data race or a lock
# taken in the wrong order fails the test it happens in.
tsan() {
    local dir=$1
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQ_TSAN=ON -DQ_WERROR=ON &&
        cmake --build "$dir" -j "$jobs" --target q_tests q_mem_tests &&
        TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir "$dir" --output-on-failure -j "$jobs" \
            -LE 'dos|windows' -E '^(Editor|packaging$|q_dos_)'
}

stage "Setup" scripts/setup.sh
stage "Debug, AddressSanitizer and UBSan" suite "$root/test" -DCMAKE_BUILD_TYPE=Debug -DQ_SANITIZE=ON
stage "ThreadSanitizer (the lister's tests)" tsan "$root/tsan"
stage "Release" suite "$root/release-test" -DCMAKE_BUILD_TYPE=Release
if [ -x fuzz/run.sh ]; then
    stage "Fuzz targets" env FUZZ_JOBS="$jobs" fuzz/run.sh -B "$root/fuzz"
fi

echo "== Summary"
printf '%s\n' "${results[@]}"
if [ "$failed" -ne 0 ]; then
    echo "scripts/test.sh: some stages failed" >&2
    exit 1
fi
echo "scripts/test.sh: every stage passed"
