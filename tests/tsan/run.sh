#!/usr/bin/env bash
# Builds the engine tests with the thread sanitizer and runs the processor's concurrency stress tests under it.
# Usage: tests/tsan/run.sh <build-dir>
# Exits non-zero when the build fails, a test fails or the sanitizer reports anything.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
BUILD_DIR=${1:?usage: tests/tsan/run.sh <build-dir>}

source scripts/ccache-env.sh

# No build type: only the sanitizer's flags apply (no -O2/-O3 from a configuration).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_FLAGS="-fsanitize=thread -g -O1" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -g -O1" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DBOOMWRIGHT_BUILD_PLUGIN=OFF \
  "${launcher[@]}"
cmake --build "$BUILD_DIR" --target BoomwrightEngineTests --parallel "${BOOMWRIGHT_JOBS:-$(nproc)}"

# exitcode=66 makes a report fail the run even when it comes after the tests have passed.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$BUILD_DIR/tests/BoomwrightEngineTests" --gtest_filter='ProcessorConcurrency.*' --gtest_repeat=3 2>&1 | tee "$log"
# A framework assertion (or a leak the framework reports) fails the run too.
if grep -q "JUCE Assertion failure" "$log"; then
  echo "tsan: the framework logged an assertion" >&2
  exit 1
fi
