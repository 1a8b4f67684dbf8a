#!/bin/bash
# Installs the Debian packages the build needs (when missing) and builds the
# game and its sample data into build/ (or $ZORVO_BUILD).
# Usage: scripts/setup.sh [--asan]
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libsdl2-dev libfreetype-dev fonts-dejavu-core libpng-dev clang libclang-rt-14-dev
      locales imagemagick xvfb xauth xdotool)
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
if [ "${1:-}" = "--asan" ]; then
  BUILD_TYPE=Asan
  BUILD_DIR=${ZORVO_BUILD:-build-asan}
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=$BUILD_TYPE >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
