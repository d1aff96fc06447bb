#!/usr/bin/env bash
# Builds and runs every test: installs what the machine lacks, then the
# suite in a Debug build under AddressSanitizer and UBSan, the lister's tests
# under ThreadSanitizer (the read-ahead's threads), the suite again in a
# Release build, the cross builds for s390x and arm64 under qemu-user, the
# release files built twice and compared, and each fuzz target for a few
# seconds. Warnings are errors here.
#
#   scripts/test.sh [-B DIR] [-j N]
#
#   -B DIR  the build folder (default: build): the Debug suite is built in
#           DIR/test, the ThreadSanitizer build in DIR/tsan, the Release
#           suite in DIR/release-test, the cross builds in DIR/cross-s390x
#           and DIR/cross-arm64, the two builds of the release files in
#           DIR/release-a and DIR/release-b/built/again and the fuzz
#           targets in DIR/fuzz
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
        cmake --build "$dir" -j "$jobs" --target q_tests q_mem_tests q_terminal_tests &&
        TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir "$dir" --output-on-failure -j "$jobs" \
            -LE 'dos|windows' -E '^(Editor|packaging$|q_dos_)'
}

# The cross targets: dpkg's name (that of the toolchain file), the
# emulator, the triple.
cross_targets=("s390x qemu-s390x-static s390x-linux-gnu" "arm64 qemu-aarch64-static aarch64-linux-gnu")
# cross: for each target, the programs and the tests built with its
# toolchain file; ctest runs the in-process tests under qemu-user (those that
# start the target's programs cannot: tests/cross/programs.txt), the cross-built
# q and q_edit are compared with the Release stage's on a fixture
# (tests/cross/compare.sh), and the Debian package is of the target's
# architecture, its q running there. Skipped, with a note, where the cross
# group cannot be installed.
cross() {
    if [ "$(dpkg --print-architecture 2>/dev/null)" != amd64 ]; then
        echo "SKIPPED: the cross builds are made from amd64, and this machine is $(dpkg --print-architecture 2>/dev/null || uname -m)"
        return 0
    fi
    if ! scripts/setup.sh cross; then
        echo "SKIPPED: the cross builds: scripts/setup.sh cross could not install the cross compilers, qemu-user-static or the targets' libraries here (see above)"
        return 0
    fi
    local native=$root/release-test status=0 t arch qemu triple dir
    cmake -S . -B "$native" -G Ninja -DQ_WERROR=ON -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$native" -j "$jobs" --target q q_edit || return 1
    for t in "${cross_targets[@]}"; do
        read -r arch qemu triple <<<"$t"
        dir=$root/cross-$arch
        local run=(sh "$PWD/cmake/toolchains/qemu-run.sh" "$(command -v "$qemu")" "$triple" --)
        echo "-- $arch"
        if ! { cmake -S . -B "$dir" -G Ninja --toolchain "cmake/toolchains/$arch.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DQ_WERROR=ON && cmake --build "$dir" -j "$jobs"; }; then
            status=1
            continue
        fi
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
        tests/cross/compare.sh "$native" "$dir" "${run[@]}" || status=1
        cross_package "$dir" "$arch" "$("$native/q" --version)" "${run[@]}" || status=1
    done
    return $status
}
# cross_package DIR ARCH VERSION RUN...: the Debian package of a cross
# build is of the architecture ARCH, and its q says VERSION.
cross_package() {
    local dir=$1 arch=$2 want=$3 pkg deb v a
    shift 3
    pkg=$(mktemp -d)
    cpack --config "$dir/CPackConfig.cmake" -B "$pkg" -G DEB >"$pkg/cpack.log" 2>&1 || {
        cat "$pkg/cpack.log"
        rm -rf "$pkg"
        return 1
    }
    deb=$(ls "$pkg"/*.deb)
    dpkg-deb -x "$deb" "$pkg/root"
    v=$("$@" "$pkg/root/usr/bin/q" --version)
    a=$(dpkg-deb -f "$deb" Architecture)
    rm -rf "$pkg"
    if [ "$a" != "$arch" ] || [ "$v" != "$want" ]; then
        echo "FAIL: the $arch package is of the architecture '$a', and its q --version says '$v'"
        return 1
    fi
    echo "$(basename "$deb"): $arch, its q says '$v'"
}

stage "Setup" scripts/setup.sh
stage "Debug, AddressSanitizer and UBSan" suite "$root/test" -DCMAKE_BUILD_TYPE=Debug -DQ_SANITIZE=ON
stage "ThreadSanitizer (the lister's tests)" tsan "$root/tsan"
stage "Release" suite "$root/release-test" -DCMAKE_BUILD_TYPE=Release
stage "Cross builds for s390x and arm64, under qemu-user" cross
stage "Release files, built twice" tests/release_test.sh "$root/release-a" "$root/release-b/built/again" "$jobs"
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
