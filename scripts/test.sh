#!/bin/bash
# Sets up, builds and runs every test headless (SDL's dummy drivers).
# Usage: scripts/test.sh [--asan] [-j N]
#   -j N  build jobs and tests run at once (all cores by default)
set -euo pipefail
cd "$(dirname "$0")/.."
ASAN=""
JOBS=$(nproc)
ARGS=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --asan) ASAN=1 ;;
    -j) [ $# -ge 2 ] || { echo "test.sh: -j needs a number" >&2; exit 2; }; JOBS=$2; shift ;;
    -j*) JOBS=${1#-j} ;;
    *) echo "test.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
case "$JOBS" in ''|*[!0-9]*|0) echo "test.sh: bad job count: $JOBS" >&2; exit 2 ;; esac
bash scripts/setup.sh "${ARGS[@]}"
# A file that differs from .clang-format fails the run, after the tests.
FORMAT=0
bash scripts/format.sh --check || FORMAT=$?
BUILD_DIR=${ZORVO_BUILD:-build}
[ -n "$ASAN" ] && BUILD_DIR=${ZORVO_BUILD:-build-asan}
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cd "$BUILD_DIR"
TESTS=0
ctest --output-on-failure -j"$JOBS" --timeout 300 || TESTS=$?
[ "$TESTS" -ne 0 ] && exit "$TESTS"
exit "$FORMAT"
