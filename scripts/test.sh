#!/bin/bash
# Sets up, builds and runs every test headless (SDL's dummy drivers).
# Usage: scripts/test.sh [--asan]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh "$@"
BUILD_DIR=${ZORVO_BUILD:-build}
[ "${1:-}" = "--asan" ] && BUILD_DIR=${ZORVO_BUILD:-build-asan}
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" --timeout 300
