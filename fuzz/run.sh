#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (Clang), then runs each for a bounded time on
# a scratch copy of its seed corpus: the committed corpus never grows by
# itself. Fails when any target finds something; the input that did it is
# kept under <build>/fuzz-findings/<run>/<target>/ and shown in hex.
#
#   fuzz/run.sh [seconds per target, default 30] [target...]
#
# One target runs at a time, in one process. ENTTOOLS_FUZZ_BUILD names the
# build directory (default: build-fuzz in the source tree).
set -euo pipefail

seconds=${1:-30}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ENTTOOLS_FUZZ_BUILD:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DENTTOOLS_FUZZ=ON -DENTTOOLS_SANITIZE=ON -DENTTOOLS_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for corpus in "$root"/fuzz/corpus/fuzz_*/; do
        t=$(basename "$corpus")
        # A program whose core library is not built has no target yet.
        [ -x "$build/fuzz/$t" ] && targets+=("$t")
    done
fi

# Every input gets a directory of its own; in memory that costs a quarter
# of what it costs on a disk, and the runs are that much longer.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/enttools-fuzzrun-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The leak checker is part of the verdict; an abort gives the clearest report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

findings="$build/fuzz-findings/$(date +%Y%m%d-%H%M%S)-$$"
failed=()
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t" "$findings/$t"
    cp -R "$root/fuzz/corpus/$t/." "$scratch/$t/"
    log="$scratch/$t.log"
    # -close_fd_mask=1: the extractor's diagnostics on standard output are
    # expected for malformed input and would only drown the log.
    # Absolute paths throughout: some targets change the working directory
    # while an input runs.
    if "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -close_fd_mask=1 -print_final_stats=1 \
            -artifact_prefix="$findings/$t/" "$scratch/$t" >"$log" 2>&1; then
        status=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
        cpu=$(grep -E 'stat::number_of_executed_units' "$log" || true)
        echo "$t: ok  ${status}  ${cpu##*: } runs"
    else
        echo "$t: FINDING" >&2
        tail -n 60 "$log" >&2
        for f in "$findings/$t"/*; do
            [ -f "$f" ] || continue
            echo "-- $f" >&2
            od -A x -t x1z -v "$f" | head -n 64 >&2
        done
        failed+=("$t")
    fi
done

# Keep only what holds a finding.
find "$findings" -depth -type d -empty -delete 2>/dev/null || true
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found problems in: ${failed[*]}" >&2
    exit 1
fi
