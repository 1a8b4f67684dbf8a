#!/bin/bash
# Plays the game as a player would, under a virtual X display: the main
# menu to a single race on "dundas", driving with the keyboard, a frame
# looked at (sky above the horizon, road under the car), the escape menu's
# End Race, the results and back out to a clean exit; then "-ur" and a
# fly-through. Every wait is on a log line or a file, with generous limits.
# Usage: play.sh <generated Data folder> <work folder>   (inside xvfb-run)
set -u
src=$1
work=$2
mkdir -p "$work/Data"
for f in "$src"/*; do
  n=$(basename "$f")
  if [ "$n" = zorvo ]; then cp "$f" "$work/Data/zorvo"; else ln -s "$f" "$work/Data/$n"; fi
done
cd "$work/Data"
log="$work/log.log"
# A real window on the virtual display (test programs pick the dummy driver).
unset SDL_VIDEODRIVER
export ZORVO_WINDOWED=1 SDL_AUDIODRIVER=dummy
fail() { echo "FAIL: $*"; tail -20 "$log" 2>/dev/null; [ -n "${game:-}" ] && kill "$game" 2>/dev/null; exit 1; }
# Waits until the log holds a line at least $2 times (default 1).
wait_log() {
  local want=$1 count=${2:-1} i
  for i in $(seq 1 900); do
    [ "$(grep -c -F -- "$want" "$log" 2>/dev/null || true)" -ge "$count" ] 2>/dev/null && return 0
    sleep 0.2
  done
  fail "no \"$want\" in the log"
}
# The game's 640 x 480 frame lies in the middle of the 1024 x 768 screen.
click() { xdotool mousemove $((192 + $1)) $((144 + $2)) click 1; }
mean() { convert "$1" -crop "$2" +repage -format "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]" info:; }

# ---- a race from the main menu
rm -f "$log"
ZORVO_CAPTURE="$work/shot%05d.png" ZORVO_CAPTURE_EVERY=10 ./zorvo &
game=$!
wait_log "Game begun"
sleep 2
click 562 161        # Single Race
wait_log "Loading zorvo.car"
sleep 2
click 552 440        # Race! (to the pre-race screen)
wait_log "Loading postrace.res"
sleep 2
click 552 440        # Race!
wait_log "Race running"
xdotool keydown Up
sleep 4
xdotool keyup Up
before=$(ls "$work"/shot*.png | wc -l)
for i in $(seq 1 100); do [ "$(ls "$work"/shot*.png | wc -l)" -gt $((before + 1)) ] && break; sleep 0.2; done
shot=$(ls "$work"/shot*.png | tail -2 | head -1)
cp "$shot" "$work/race_frame.png"
read -r sr sg sb <<< "$(mean "$shot" 640x40+0+80)"
read -r rr rg rb <<< "$(mean "$shot" 240x60+200+400)"
echo "sky $sr $sg $sb road $rr $rg $rb ($shot)"
awk -v r="$sr" -v b="$sb" 'BEGIN { exit !(b > r + 0.1) }' || fail "no sky above the horizon"
awk -v r="$rr" -v g="$rg" -v b="$rb" 'BEGIN {
  d = (r > g ? r - g : g - r) + (g > b ? g - b : b - g)
  exit !(d < 0.15 && r > 0.12 && r < 0.8) }' || fail "no road under the car"
xdotool key Escape
sleep 1
xdotool key Down
sleep 0.3
xdotool key Down
sleep 0.3
xdotool key Return  # End Race
wait_log "Profile Report"  # the race's end, before the results screen
for i in 1 2 3 4; do sleep 2; click 47 434; done  # Back out of results, pre-race, single race, main menu
for i in $(seq 1 150); do kill -0 "$game" 2>/dev/null || break; sleep 0.2; done
kill -0 "$game" 2>/dev/null && fail "the game did not exit"
wait "$game"
rc=$?
[ $rc -eq 0 ] || fail "exit code $rc"
grep -q "Game ended" "$log" || fail "no \"Game ended\""
echo "race: ok"

# ---- begin and end every module once
rm -f "$log"
./zorvo -ur || fail "-ur exit code $?"
[ "$(grep -c "Game begun" "$log")" = 1 ] && [ "$(grep -c "Game ended" "$log")" = 1 ] || fail "-ur"
echo "begin-end: ok"

# ---- the fly-through with the blimp camera
rm -f "$log"
./zorvo -location "(" dundas ")" &
game=$!
wait_log "Race running"
sleep 2
xdotool key Escape
sleep 1
xdotool key Down
sleep 0.3
xdotool key Down
sleep 0.3
xdotool key Return
wait_log "Profile Report"
for i in 1 2 3; do sleep 2; kill -0 "$game" 2>/dev/null || break; click 47 434; done
for i in $(seq 1 150); do kill -0 "$game" 2>/dev/null || break; sleep 0.2; done
kill -0 "$game" 2>/dev/null && fail "the fly-through did not exit"
wait "$game" || fail "fly-through exit code $?"
grep -q "Can't scan blimp jump location, but will go to track." "$log" || fail "no location line"
echo "fly-through: ok"
echo "PLAY OK"
