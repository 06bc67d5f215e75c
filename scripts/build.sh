#!/usr/bin/env bash
# Configures and builds the plug-in, the standalone application and the test programs.
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
# BOOMWRIGHT_JOBS sets the build's parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true

source scripts/ccache-env.sh

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
cmake --build "$BUILD_DIR" --parallel "${BOOMWRIGHT_JOBS:-$(nproc)}"
