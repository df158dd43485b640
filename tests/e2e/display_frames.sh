#!/bin/bash
# Every frame of a run on a fresh Xvfb screen, with each engine: a run
# without --engine (the default engine) and one with --engine E for each
# engine the kernel shows, every frame read back from the screen as it was
# put (frame_recorder.cpp), checked by display_frames: the default engine's
# against the kernel's own images of the eight views, each engine's against
# the default engine's, pixel for pixel; each run sound, with the engine
# asked for in its JSON.
# Usage: display_frames.sh ZRTBENCH FRAME_RECORDER DISPLAY_FRAMES
set -u
bench=$1 recorder=$2 frames=$3
source "$(dirname "$0")/../../tools/lib/bench.sh"
source "$(dirname "$0")/../../tools/lib/screen.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The screen's framebuffer in a file that the recorder reads, so that it asks
# the server for nothing. -noreset: a server whose last client leaves resets,
# and a client that connects meanwhile (the program right after its probe of
# the display, or the next run) is seen to hang, never answered.
startScreen 800x600x24 -fbdir "$screenWork" -noreset || { echo "FAIL: Xvfb did not start"; exit 1; }
saved=$screenWork/default-views

# name, the engine its JSON must name, display_frames' arguments, then the
# program's options: one run, its frames to the checker through a FIFO that
# the run writes as fd 3.
checkRun() {
  local name=$1 engine=$2 against=$3 checker rc
  shift 3
  local fifo=$screenWork/frames-$name
  mkfifo "$fifo"
  # shellcheck disable=SC2086  # $against is one or two words
  timeout 600 "$frames" $against <"$fifo" >"$screenWork/check-$name" 2>&1 &
  checker=$!
  ownProcess $checker
  exec 3>"$fifo"
  runInTurn timeout -k 10 300 env LD_PRELOAD="$recorder" ZRT_FRAME_FD=3 ZRT_SCREEN_FILE="$screenWork/Xvfb_screen0" \
    "$bench" --json "$@" \
    >"$screenWork/json-$name" 2>"$screenWork/err-$name"
  rc=$?
  exec 3>&-
  wait $checker
  local checked=$?
  echo "$name: $(head -c 2000 "$screenWork/check-$name")"
  [ $rc -eq 0 ] || fail "$name: exit $rc: $(head -c 2000 "$screenWork/err-$name")"
  [ $checked -eq 0 ] ||
    fail "$name: the frames are not right (display_frames exit $checked); the run said: $(head -c 2000 "$screenWork/err-$name")"
  local fields
  fields=$(jsonField valid engine <"$screenWork/json-$name" 2>&1 | paste -sd' ')
  [ "$fields" = "true $engine" ] || fail "$name: the JSON's valid and engine are '$fields', not 'true $engine'"
}

checkRun default sse4.1 "kernel $saved"
[ -s "$saved" ] || { echo "FAIL: no images of the default engine to hold the others to"; exit 1; }
for engine in $(kernelEngines); do
  checkRun "$engine" "$engine" "$saved" --engine "$engine"
done

[ "$failures" -eq 0 ] || exit 1
echo "every frame of every engine's run as the default engine's"
