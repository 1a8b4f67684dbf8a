#!/bin/bash
# The headless race beside the peer simulator's 16-car race, both on one
# core, runs interleaved (ours, peer, ours, peer, ...), each counted in
# simulated seconds per wall second; prints every run, the medians, the
# ratio and the 16-car tick beside their goals.
# The peer's race files are in ZORVO_BENCH_PEER (default ../shared/bench beside the tree:
# params.dtd, race16.xml, race16-1lap.xml); its steady state is the 10-lap
# run less the 1-lap run, as its own script takes it. The core is
# ZORVO_BENCH_CPU (default 0), the pairs ZORVO_BENCH_RUNS (default 3), the
# circuit ZORVO_BENCH_CIRCUIT (0 limbo, 1 uptown).
# Usage: bench/run-race.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ZORVO_BUILD:-build}
CPU=${ZORVO_BENCH_CPU:-0}
RUNS=${ZORVO_BENCH_RUNS:-3}
CIRCUIT=${ZORVO_BENCH_CIRCUIT:-0}
PEER_DIR=${ZORVO_BENCH_PEER:-$PWD/../shared/bench}
GOAL_RATIO=10
GOAL_TICK_US=45
BENCH="$PWD/$BUILD_DIR/bench/bench_ai_race"
[ -x "$BENCH" ] || { echo "run-race: $BENCH not built" >&2; exit 1; }
for f in params.dtd race16.xml race16-1lap.xml; do
  [ -f "$PEER_DIR/$f" ] || { echo "run-race: peer race file $PEER_DIR/$f missing" >&2; exit 1; }
done
export PATH="$PATH:/usr/games"
if ! command -v torcs >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq torcs >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/ours"  # the benchmark copies the sets it races into its current folder
cp "$PEER_DIR/params.dtd" "$PEER_DIR/race16.xml" "$PEER_DIR/race16-1lap.xml" "$work/"
echo "run-race: pinned to core $CPU, $RUNS pairs"

peer_once() {  # race file -> "simulated wall"
  local start end sim
  start=$(date +%s.%N)
  sim=$(cd "$work" && taskset -c "$CPU" torcs -r "$work/$1" 2>&1 | sed -n 's/^Sim Time: *\([0-9.]*\).*/\1/p' | tail -n1)
  end=$(date +%s.%N)
  echo "$sim $(echo "$end - $start" | bc -l)"
}
peer_rate() {
  local s1 w1 s10 w10
  read -r s1 w1 < <(peer_once race16-1lap.xml)
  read -r s10 w10 < <(peer_once race16.xml)
  echo "($s10 - $s1) / ($w10 - $w1)" | bc -l
}
ours() {  # -> "sim_s_per_wall_s us_per_16car_tick"
  (cd "$work/ours" && taskset -c "$CPU" "$BENCH" --benchmark_filter="HeadlessRace/$CIRCUIT/" --benchmark_format=json 2>/dev/null) |
    python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["sim_s_per_wall_s"], b["us_per_16car_tick"], b.get("label",""))'
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

our_rates=() our_ticks=() peer_rates=()
for ((i = 1; i <= RUNS; i++)); do
  read -r rate tick label < <(ours)
  our_rates+=("$rate") our_ticks+=("$tick")
  printf 'run %d ours (%s): %.1f sim s per wall s, %.1f us per 16-car tick\n' "$i" "$label" "$rate" "$tick"
  p=$(peer_rate)
  peer_rates+=("$p")
  printf 'run %d peer: %.1f sim s per wall s\n' "$i" "$p"
done
our=$(printf '%s\n' "${our_rates[@]}" | median)
tick=$(printf '%s\n' "${our_ticks[@]}" | median)
peer=$(printf '%s\n' "${peer_rates[@]}" | median)
ratio=$(echo "$our / $peer" | bc -l)
printf 'median ours %.1f, peer %.1f sim s per wall s: %.2fx (goal >= %dx)\n' "$our" "$peer" "$ratio" "$GOAL_RATIO"
printf 'median 16-car tick %.1f us (goal <= %d us)\n' "$tick" "$GOAL_TICK_US"
