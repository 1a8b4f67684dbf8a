#!/bin/bash
# Rasterizer benchmark beside the reference renderer, both on one core.
# Installs the reference renderer's library when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! dpkg-query -W -f='${Status}' libosmesa6-dev 2>/dev/null | grep -q "install ok installed"; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends libosmesa6-dev
fi
bash scripts/setup.sh
BUILD_DIR=${ZORVO_BUILD:-build}
exec taskset -c 0 "$BUILD_DIR/bench/bench_raster_scene" "$@"
