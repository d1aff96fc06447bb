#!/usr/bin/env bash
# Builds the fuzz targets with clang (build/fuzz) and runs each for a short
# fixed time on a working copy of its committed seed corpus, all of them at
# once. Exits non-zero
# when a target crashes, times out, runs out of memory or a sanitizer
# reports; the input that did it is kept under build/fuzz/artifacts/.
#
#   fuzz/run.sh               every target, FUZZ_SECONDS (10) each
#   fuzz/run.sh fuzz_target   only the targets named
#   fuzz/run.sh -B DIR ...    in the build folder DIR instead of build/fuzz
#
# Environment: FUZZ_SECONDS (time per target), FUZZ_JOBS (build jobs).
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$src/build/fuzz"
if [ "${1:-}" = -B ]; then
    [ $# -ge 2 ] || { echo "usage: fuzz/run.sh [-B DIR] [target...]" >&2; exit 2; }
    mkdir -p "$2"
    build=$(cd "$2" && pwd)
    shift 2
fi
seconds=${FUZZ_SECONDS:-10}

CXX=${CXX:-clang++}
if ! "$CXX" --version 2>/dev/null | grep -qi clang; then
    echo "fuzz/run.sh: $CXX is not clang; set CXX to a clang++" >&2
    exit 2
fi

CXX="$CXX" cmake -S "$src" -B "$build" -G Ninja -DQ_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
cmake --build "$build" --target fuzz_all ${FUZZ_JOBS:+-j "$FUZZ_JOBS"}

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for f in "$src"/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$f" .cpp)")
    done
fi

# Working corpora, logs and the targets' scratch trees live under build/;
# the committed corpus is only read.
run_dir="$build/run"
artifacts="$build/artifacts"
rm -rf "$run_dir"
mkdir -p "$run_dir" "$artifacts"
export TMPDIR="$run_dir/tmp"
mkdir -p "$TMPDIR"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

# run_target T: runs target T for its time on its working corpus, with its
# log in run/T.log and its exit status in run/T.status.
run_target() {
    local t=$1 bin="$build/$1" work="$run_dir/corpus/$1" status=0
    local regressions=()
    mkdir -p "$work" "$artifacts/$t"
    if [ -d "$src/fuzz/corpus/$t" ]; then
        cp -R "$src/fuzz/corpus/$t/." "$work/"
    fi
    # Inputs that once failed are replayed as seeds too.
    if [ -d "$src/fuzz/regressions/$t" ]; then
        regressions=("$src/fuzz/regressions/$t")
    fi
    "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/$t/" -print_final_stats=1 \
        "$work" "${regressions[@]}" >"$run_dir/$t.log" 2>&1 || status=$?
    echo "$status" >"$run_dir/$t.status"
}

# The targets run side by side, each for its own time; the results are
# read once all have ended.
failed=()
pids=()
for t in "${targets[@]}"; do
    if [ ! -x "$build/$t" ]; then
        echo "fuzz/run.sh: no target $t" >&2
        failed+=("$t")
        continue
    fi
    run_target "$t" &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid" || true
done

printf '%-24s %10s %8s %6s  %s\n' target execs exec/s cov result
for t in "${targets[@]}"; do
    [ -x "$build/$t" ] || continue
    log="$run_dir/$t.log"
    status=$(cat "$run_dir/$t.status" 2>/dev/null || echo "none")
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    result=ok
    if [ "$status" != 0 ] || grep -q -e '^==[0-9]*==ERROR' -e 'runtime error:' -e '^SUMMARY: ' "$log"; then
        result="FAILED (exit $status, log $log)"
        failed+=("$t")
    fi
    printf '%-24s %10s %8s %6s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
    for t in "${failed[@]}"; do
        echo "---- $t" >&2
        if [ -f "$run_dir/$t.log" ]; then
            grep -v -e '^#[0-9]' -e '^INFO:' "$run_dir/$t.log" | tail -40 >&2
        fi
    done
    echo "fuzz/run.sh: failed: ${failed[*]} (inputs under $artifacts)" >&2
    exit 1
fi
