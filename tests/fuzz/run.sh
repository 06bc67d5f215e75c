#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time from a copy of its seed corpus.
# Fails on any crash, failed requirement or sanitizer report; crash inputs are kept in <build-dir>/fuzz-artifacts.
# Usage: tests/fuzz/run.sh [build-dir] [seconds-per-fuzzer]     (defaults: build-fuzz, 60)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
buildDir=$(realpath -m "${1:-$repo/build-fuzz}")
seconds=${2:-60}
fuzzers=(FuzzParsePattern FuzzStateInformation FuzzUiState)

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

CC=clang CXX=clang++ cmake -S "$repo" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DBOOMWRIGHT_BUILD_FUZZERS=ON -DBOOMWRIGHT_BUILD_PLUGIN=OFF -DBOOMWRIGHT_BUILD_TESTS=OFF
cmake --build "$buildDir" --parallel "$(nproc)" --target "${fuzzers[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Known faults in the framework's JSON number reader (signed overflow on very long digit runs and exponents),
# reached by any JSON text; reported upstream-side, not ours to fix here.
cat > "$work/ubsan.supp" <<'SUPP'
signed-integer-overflow:juce_JSON.cpp
signed-integer-overflow:juce_CharacterFunctions.h
SUPP

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=$work/ubsan.supp

failed=()
for fuzzer in "${fuzzers[@]}"; do
    corpus="$work/$fuzzer"
    artifacts="$buildDir/fuzz-artifacts/$fuzzer/"
    mkdir -p "$corpus" "$artifacts"
    cp "$repo/tests/fuzz/corpus/$fuzzer/"* "$corpus/"

    echo "== $fuzzer: ${seconds} s"
    if ! "$buildDir/tests/fuzz/$fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=4096 \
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
