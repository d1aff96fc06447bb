#!/usr/bin/env bash
# Builds and runs every test: installs what the machine lacks, then the
# suite in a Debug build under AddressSanitizer and UBSan, the suite again in
# a Release build, and each fuzz target for a few seconds. Warnings are
# errors here. Any failure stops it with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh

echo "== Debug, AddressSanitizer and UBSan"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQ_SANITIZE=ON -DQ_WERROR=ON
cmake --build build/test
ctest --test-dir build/test --output-on-failure -j"$jobs"

echo "== Release"
cmake -S . -B build/release-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ_WERROR=ON
cmake --build build/release-test
ctest --test-dir build/release-test --output-on-failure -j"$jobs"

if [ -x fuzz/run.sh ]; then
    echo "== Fuzz targets"
    fuzz/run.sh
fi
