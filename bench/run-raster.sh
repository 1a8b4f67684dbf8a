#!/bin/bash
# Rasterizer benchmark beside the reference renderer, both on one core and
# both counted in frames per wall-clock second. The reference scene is
# bench/reference/osmesa-scene.cpp of this tree (ZORVO_BENCH_REFERENCE names
# another file); the core is ZORVO_BENCH_CPU (default 0). Installs the
# reference renderer's library when missing. A configured build with the
# benchmarks ($ZORVO_BUILD, default build/) only has the benchmark brought up
# to date (ZORVO_JOBS build jobs, default 2); without one scripts/setup.sh
# sets up and builds the whole tree.
# Usage: bench/run-raster.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."
REF=${ZORVO_BENCH_REFERENCE:-$PWD/bench/reference/osmesa-scene.cpp}
if [ ! -f "$REF" ]; then
  echo "run-raster: reference scene not found at $REF" >&2
  exit 1
fi
echo "run-raster: reference scene $REF"
if ! dpkg-query -W -f='${Status}' libosmesa6-dev 2>/dev/null | grep -q "install ok installed"; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends libosmesa6-dev
fi
BUILD_DIR=${ZORVO_BUILD:-build}
if [ -f "$BUILD_DIR/CMakeCache.txt" ] && grep -q '^ZORVO_BENCH:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
  echo "run-raster: using the build in $BUILD_DIR"
  cmake --build "$BUILD_DIR" --target bench_raster_scene -j"${ZORVO_JOBS:-2}"
else
  bash scripts/setup.sh
fi
CPU=${ZORVO_BENCH_CPU:-0}
echo "run-raster: pinned to core $CPU"
# the reference program runs as a child of the benchmark and keeps its core
export ZORVO_BENCH_REFERENCE="$REF"
exec taskset -c "$CPU" "$BUILD_DIR/bench/bench_raster_scene" "$@"
