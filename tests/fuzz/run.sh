#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time from a copy of its seed corpus.
# Fails on any crash, failed requirement or sanitizer report; crash inputs are kept in <build-dir>/fuzz-artifacts.
# Usage: tests/fuzz/run.sh <main-build-dir> [build-dir] [seconds-per-fuzzer]     (defaults: build-fuzz, 60)
# The main build must be finished: the fuzzers link its framework objects.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
mainBuild=$(realpath "${1:?usage: tests/fuzz/run.sh <main-build-dir> [build-dir] [seconds]}")
buildDir=$(realpath -m "${2:-$repo/build-fuzz}")
seconds=${3:-60}
fuzzers=(FuzzParsePattern FuzzStateInformation FuzzUiState)

cd "$repo"
source scripts/ccache-env.sh

CXX=clang++ cmake -S "$repo/tests/fuzz" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DBOOMWRIGHT_MAIN_BUILD="$mainBuild"
cmake --build "$buildDir" --parallel "${BOOMWRIGHT_JOBS:-$(nproc)}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Known faults in the framework's JSON number reader (signed overflow on very long digit runs and exponents),
# reached by any JSON text; reported upstream-side, not ours to fix here.
cat > "$work/ubsan.supp" <<'SUPP'
signed-integer-overflow:juce_JSON.cpp
signed-integer-overflow:juce_CharacterFunctions.h
SUPP

# Fresh allocations are filled with '0' digits, so that a reader that steps over a text's terminator keeps
# reading digits into the redzone instead of stopping on whatever the slack after the text happens to hold.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:malloc_fill_byte=48:max_malloc_fill_size=1048576
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=$work/ubsan.supp

failed=()
for fuzzer in "${fuzzers[@]}"; do
    corpus="$work/$fuzzer"
    artifacts="$buildDir/fuzz-artifacts/$fuzzer/"
    mkdir -p "$corpus" "$artifacts"
    cp "$repo/tests/fuzz/corpus/$fuzzer/"* "$corpus/"

    echo "== $fuzzer: ${seconds} s"
    if ! "$buildDir/$fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" > "$work/$fuzzer.log" 2>&1; then
        tail -n 60 "$work/$fuzzer.log"
        failed+=("$fuzzer")
    else
        grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$work/$fuzzer.log" || true
    fi
done

if (( ${#failed[@]} > 0 )); then
    echo "Fuzzers that failed: ${failed[*]} (inputs in $buildDir/fuzz-artifacts)"
    exit 1
fi
echo "All fuzzers ran ${seconds} s without a finding."
