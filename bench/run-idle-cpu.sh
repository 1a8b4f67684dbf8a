#!/bin/bash
# Processor time of the real game under a private Xvfb: the idle main menu
# and a race (the blimp camera on "dundas"), each measured over a fixed
# window from /proc (user + system time of every thread of the process),
# printed as a share of one core beside its goal.
# Usage: bench/run-idle-cpu.sh [seconds]   (ZORVO_BUILD names the build folder,
# ZORVO_SCREEN the X screen size, default 640x480)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(realpath "${ZORVO_BUILD:-build}")
SECS=${1:-10}
SCREEN=${ZORVO_SCREEN:-640x480}
for t in Xvfb; do
  command -v $t >/dev/null || { echo "run-idle-cpu: $t missing" >&2; exit 1; }
done
ROOT=$(mktemp -d /tmp/zorvo-idle-XXXXXX)
XPID=""
GPID=""
cleanup() {
  [ -n "$GPID" ] && kill "$GPID" 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$ROOT"
}
trap cleanup EXIT

# A free display number, the server's own answer on a pipe.
start_x() {
  for n in $(seq $((200 + $$ % 500)) 999); do
    [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 ${SCREEN}x24 -nolisten tcp -noreset -displayfd 3 3>"$ROOT/dispno" >/dev/null 2>&1 &
    XPID=$!
    for _ in $(seq 100); do
      [ -s "$ROOT/dispno" ] && break
      sleep 0.1
    done
    if [ -s "$ROOT/dispno" ]; then
      DISP=:$(head -1 "$ROOT/dispno")
      return 0
    fi
    kill $XPID 2>/dev/null || true
    XPID=""
  done
  return 1
}

ticks() {  # user + system clock ticks of process $1
  awk '{print $14 + $15}' /proc/$1/stat
}

measure() {  # name, goal (% of one core), game arguments...
  local name=$1 goal=$2
  shift 2
  rm -rf "$ROOT/inst"
  mkdir -p "$ROOT/inst/Data"
  for f in "$BUILD_DIR"/Data/*; do
    if [ "$(basename "$f")" = zorvo ]; then cp "$f" "$ROOT/inst/Data/"; else ln -s "$f" "$ROOT/inst/Data/"; fi
  done
  (cd "$ROOT/inst/Data" && DISPLAY=$DISP SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy exec ./zorvo "$@" \
     >"$ROOT/inst/out.txt" 2>&1) &
  GPID=$!
  # Settle: the menu (or the race) is up well within this time.
  local waited=0
  until grep -q "${WAIT_FOR:-Game begun}" "$ROOT/inst/log.log" 2>/dev/null; do
    sleep 0.5
    waited=$((waited + 1))
    if [ $waited -gt 240 ] || ! kill -0 $GPID 2>/dev/null; then
      echo "run-idle-cpu: $name did not start" >&2
      tail -5 "$ROOT/inst/log.log" >&2 || true
      return 1
    fi
  done
  sleep 5
  local hz t0 t1 w0 w1
  hz=$(getconf CLK_TCK)
  threads() { for t in /proc/$GPID/task/*; do echo "$(basename $t) $(tr ' ' _ < $t/comm) $(awk '{print $14 + $15}' $t/stat)"; done | sort; }
  [ -n "${ZORVO_IDLE_THREADS:-}" ] && threads > "$ROOT/threads0"
  t0=$(ticks $GPID)
  w0=$(date +%s.%N)
  sleep "$SECS"
  t1=$(ticks $GPID)
  w1=$(date +%s.%N)
  if [ -n "${ZORVO_IDLE_THREADS:-}" ]; then
    threads > "$ROOT/threads1"
    join "$ROOT/threads0" "$ROOT/threads1" | awk -v hz=$hz -v s=$SECS '$5 > $3 { printf "  thread %s %s: %.1f%%\n", $1, $2, 100 * ($5 - $3) / hz / s }'
  fi
  kill $GPID 2>/dev/null || true
  wait $GPID 2>/dev/null || true
  GPID=""
  awk -v n="$name" -v g="$goal" -v a=$t0 -v b=$t1 -v hz=$hz -v w0=$w0 -v w1=$w1 'BEGIN {
    pct = 100 * (b - a) / hz / (w1 - w0);
    printf "%-28s %6.1f%% of one core   goal <= %s%%   %s\n", n, pct, g, (pct <= g ? "met" : "NOT met") }'
}

start_x || { echo "run-idle-cpu: no X server" >&2; exit 1; }
echo "run-idle-cpu: display $DISP ($SCREEN), ${SECS} s windows"
WAIT_FOR="Game begun" measure "idle main menu" 5
WAIT_FOR="Race running" measure "race 640x480 (dundas)" 100 -location "(" dundas ")"
