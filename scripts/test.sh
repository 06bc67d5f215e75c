#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: native unit tests, the built VST3 in a
# host, the standalone application under Xvfb, the page modules under Node and in headless Chromium,
# the thread-sanitizer stress test, the fuzzers, and a short benchmark run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

stage() { printf '\n==== %s ====\n' "$*"; }

stage "set-up"
bash scripts/setup.sh
npm ci --no-audit --no-fund --loglevel=error

stage "build"
bash scripts/build.sh build

xvfbPid=""
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 99 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfbPid=$!
  export DISPLAY=$display
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
trap '[ -n "$xvfbPid" ] && kill "$xvfbPid" 2>/dev/null || true' EXIT

stage "native, host and standalone tests"
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 600

stage "page modules (Node)"
node --test tests/web/

if [ -d tests/browser ]; then
  stage "page modules (Chromium)"
  node --test tests/browser/
fi

if [ -x tests/fuzz/run.sh ]; then
  stage "fuzzers"
  bash tests/fuzz/run.sh "$root/build" "$root/build-fuzz"
fi

if [ -x tests/tsan/run.sh ]; then
  stage "thread sanitizer"
  bash tests/tsan/run.sh "$root/build-tsan"
fi

stage "benchmarks"
for bench in build/bench/BoomwrightVoiceBench build/bench/BoomwrightEngineBench; do
  if [ -x "$bench" ]; then "$bench" --benchmark_min_time=0.2; fi
done
for bench in bench/web/*.bench.js; do node "$bench"; done
echo "all test stages passed"
