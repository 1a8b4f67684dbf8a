#!/bin/bash
# Installs the Debian packages the build needs (when missing) and builds the
# game and its sample data into build/ (or $ZORVO_BUILD).
# Usage: scripts/setup.sh [--asan] [-j N]   (N: build jobs, all cores by default)
set -euo pipefail
cd "$(dirname "$0")/.."

ASAN=""
JOBS=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    --asan) ASAN=1 ;;
    -j) [ $# -ge 2 ] || { echo "setup.sh: -j needs a number" >&2; exit 2; }; JOBS=$2; shift ;;
    -j*) JOBS=${1#-j} ;;
    *) echo "setup.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
case "$JOBS" in ''|*[!0-9]*|0) echo "setup.sh: bad job count: $JOBS" >&2; exit 2 ;; esac

PKGS=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libsdl2-dev libfreetype-dev fonts-dejavu-core libpng-dev clang libclang-rt-14-dev
      libx11-dev locales imagemagick xvfb xauth xdotool clang-format)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_TYPE=RelWithDebInfo
BUILD_DIR=${ZORVO_BUILD:-build}
# CI's build fails on a warning.
WERROR=OFF
if [ -n "${CI:-}" ]; then WERROR=ON; fi
EXTRA=(-DZORVO_WERROR=$WERROR)
if [ -n "$ASAN" ]; then
  # The sanitizer build runs the tests alone: no benchmarks (the fuzzers are
  # left out by the build type).
  BUILD_TYPE=Asan
  BUILD_DIR=${ZORVO_BUILD:-build-asan}
  EXTRA=(-DZORVO_BENCH=OFF)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=$BUILD_TYPE "${EXTRA[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j"$JOBS"
