#!/bin/bash
# Runs the combination runner on random seeds for as long as asked and
# writes a summary: runs, combinations covered, failures with their seeds
# and log excerpts.
# Usage: scripts/soak.sh MINUTES [--asan] [-j N] [--out DIR]
#   --asan  the AddressSanitizer build (build-asan, made by setup.sh --asan)
#   -j N    game processes at once (2 by default; a network run counts its games)
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { echo "usage: scripts/soak.sh MINUTES [--asan] [-j N] [--out DIR]" >&2; exit 2; }
[ $# -ge 1 ] || usage
MINUTES=$1
shift
case "$MINUTES" in ''|*[!0-9.]*) usage ;; esac
ASAN=""
JOBS=2
OUT=""
while [ $# -gt 0 ]; do
  case "$1" in
    --asan) ASAN=1 ;;
    -j) [ $# -ge 2 ] || usage; JOBS=$2; shift ;;
    -j*) JOBS=${1#-j} ;;
    --out) [ $# -ge 2 ] || usage; OUT=$2; shift ;;
    *) usage ;;
  esac
  shift
done
case "$JOBS" in ''|*[!0-9]*|0) usage ;; esac
BUILD_DIR=${ZORVO_BUILD:-build}
[ -n "$ASAN" ] && BUILD_DIR=${ZORVO_BUILD:-build-asan}
RUNNER="$BUILD_DIR/tests/combo"
if [ ! -x "$RUNNER" ]; then
  echo "soak.sh: $RUNNER is missing: build it first (bash scripts/setup.sh${ASAN:+ --asan})" >&2
  exit 2
fi
[ -n "$OUT" ] || OUT="$BUILD_DIR/soak-$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$OUT/corpus"
export SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
set +e
"$RUNNER" --minutes "$MINUTES" -j "$JOBS" --out "$OUT" --corpus "$OUT/corpus"
rc=$?
set -e
echo "soak.sh: summary in $OUT/summary.txt"
exit $rc
