#!/bin/bash
# The replay benchmark's threads against the machine's ceiling, in one run
# on the same four cores (ZORVO_BENCH_CPUS, default 4-7): four independent
# one-thread copies at once, one on each core (what the cores give work that
# shares nothing), then one copy with four threads on the four, then the same
# with a processor hog on the last core. Each figure is printed beside its
# goal: four threads at least 0.9 of the copies together, and with the hog a
# fall of no more than the hogged core's share (a quarter); beside it, how
# much of its core the hog got (the scheduler may leave it the whole core and
# put the four threads on the other three). ZORVO_BENCH_ROUNDS
# rounds (default 1), both sizes each round. Needs a configured build with
# the benchmarks ($ZORVO_BUILD, default build/).
# Usage: bench/run-replay-threads.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ZORVO_BUILD:-build}
BIN="$BUILD_DIR/bench/bench_replay_play"
CPUS=${ZORVO_BENCH_CPUS:-4-7}
ROUNDS=${ZORVO_BENCH_ROUNDS:-1}
cmake --build "$BUILD_DIR" --target bench_replay_play -j"${ZORVO_JOBS:-2}" >/dev/null
IFS=, read -r -a CORES <<<"$(python3 -c "
s='$CPUS'; out=[]
for p in s.split(','):
    a,_,b=p.partition('-'); out+=range(int(a),int(b or a)+1)
print(','.join(map(str,out)))")"
if [ "${#CORES[@]}" -ne 4 ]; then
  echo "run-replay-threads: ZORVO_BENCH_CPUS must name four cores" >&2
  exit 1
fi
TMP=$(mktemp -d)
HOG=
trap '[ -n "$HOG" ] && kill "$HOG" 2>/dev/null; rm -rf "$TMP"' EXIT

# processor seconds process $1 has had
cpu_seconds() {
  python3 -c "import os,sys; f=open('/proc/$1/stat').read().rsplit(')',1)[1].split(); print((int(f[11])+int(f[12]))/os.sysconf('SC_CLK_TCK'))"
}

# fps of one run of the benchmark at mode $1, $2 threads, on cores $3
run() {
  taskset -c "$3" "$BIN" --benchmark_filter="mode:$1/threads:$2/" --benchmark_format=json 2>/dev/null |
    python3 -c "import json,sys; print('%.1f' % json.load(sys.stdin)['benchmarks'][0].get('fps', 0))"
}

echo "run-replay-threads: cores ${CORES[*]} ($(lscpu | sed -n 's/^Model name: *//p'))"
for r in $(seq "$ROUNDS"); do
  for mode in 2 4; do
    size=$([ "$mode" = 2 ] && echo 640x480 || echo 1024x768)
    for c in "${CORES[@]}"; do run "$mode" 1 "$c" >"$TMP/one_$c" & done
    wait
    ceiling=0 copies=""
    for c in "${CORES[@]}"; do
      f=$(cat "$TMP/one_$c")
      copies="$copies $f"
      ceiling=$(python3 -c "print($ceiling + $f)")
    done
    four=$(run "$mode" 4 "$CPUS")
    taskset -c "${CORES[3]}" sh -c 'while :; do :; done' &
    HOG=$!
    t0=$(date +%s.%N) h0=$(cpu_seconds "$HOG")
    hogged=$(run "$mode" 4 "$CPUS")
    share=$(python3 -c "import time; print('%.2f' % (($(cpu_seconds "$HOG") - $h0) / (time.time() - $t0)))")
    kill "$HOG"
    wait "$HOG" 2>/dev/null || true
    HOG=
    python3 - "$r" "$size" "$ceiling" "$copies" "$four" "$hogged" "$share" <<'EOF'
import sys
r, size, ceiling, copies, four, hogged = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], float(sys.argv[5]), float(sys.argv[6])
share = float(sys.argv[7])
of = four / ceiling if ceiling > 0 else 0
fall = 1 - hogged / four if four > 0 else 0
print(f"round {r} {size}: four one-thread copies {ceiling:.1f} fps together ({copies.strip()})")
print(f"round {r} {size}: four threads {four:.1f} fps, {of:.2f} of the copies (goal 0.90): goal {'met' if of >= 0.9 else 'NOT met'}")
print(f"round {r} {size}: four threads with a hog on one core {hogged:.1f} fps, a fall of {fall:.2f} (goal at most 0.25): goal {'met' if fall <= 0.25 else 'NOT met'}; the hog had {share:.2f} of its core")
EOF
  done
done
