#!/bin/bash
# Sets up, builds, makes the sample data and starts the game from build/Data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build/Data
exec ./zorvo "$@"
