#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the standalone application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
exec build/Boomwright_artefacts/RelWithDebInfo/Standalone/Boomwright
