#!/usr/bin/env bash
# Builds and runs every test: installs what the machine lacks, then the
# suite in a Debug build under AddressSanitizer and UBSan, the lister's tests
# under ThreadSanitizer (the read-ahead's threads), the suite again in a
# Release build, and each fuzz target for a few seconds. Warnings are
# errors here. Any failure stops it with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh

echo "== Debug, AddressSanitizer and UBSan"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQ_SANITIZE=ON -DQ_WERROR=ON
cmake --build build/test
ctest --test-dir build/test --output-on-failure -j"$jobs"

echo "== ThreadSanitizer (the lister's tests)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQ_TSAN=ON -DQ_WERROR=ON
cmake --build build/tsan --target q_tests
# A data race or a lock taken in the wrong order fails the test it happens in.
TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir build/tsan --output-on-failure -j"$jobs" \
    -LE dos -E '^(Editor|windows_build_tests$|packaging$)'

echo "== Release"
cmake -S . -B build/release-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ_WERROR=ON
cmake --build build/release-test
ctest --test-dir build/release-test --output-on-failure -j"$jobs"

if [ -x fuzz/run.sh ]; then
    echo "== Fuzz targets"
    fuzz/run.sh
fi
