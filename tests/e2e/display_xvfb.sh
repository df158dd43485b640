#!/bin/bash
# The benchmark on a fresh Xvfb screen: it runs to its end; while the report box
# is up, the screen outside the box holds view 0 exactly as the kernel renders
# it and black around the square; the box closes on Return and the exit code is 0.
# (Every frame with each engine: display_frames.sh.)
# Usage: display_xvfb.sh ZRTBENCH DISPLAY_DESKTOP DISPLAY_CHECK WIDTHxHEIGHTxDEPTH
set -u
bench=$1 desktop=$2 check=$3 screen=$4
source "$(dirname "$0")/../../tools/lib/bench.sh"
caption=$zrtCaption
source "$(dirname "$0")/../../tools/lib/screen.sh"
out=$screenWork/out
fail() { echo "FAIL: $*"; [ -s "$out" ] && { echo "--- benchmark output"; tr '\r' '\n' <"$out"; }; exit 1; }

startScreen "$screen" || fail "Xvfb did not start"
startDesktop "$desktop" || fail "no desktop window"

timeout 300 "$bench" >"$out" &
bench_pid=$!
ownProcess $bench_pid
box=$(waitForWindow "$caption" 3000 $bench_pid) || { wait $bench_pid; fail "no report box (exit code $?)"; }
sleep 0.5  # lets the box draw itself

grep -aq 'Speed \[Million Iterations / Second\] : *[0-9]*\.[0-9][0-9][0-9]' "$out" ||
  fail "the report was not on standard output before the box"
xwd -root -silent >"$screenWork/shot.xwd" || fail "no screenshot"
read -r x y width height < <(windowGeometry "$box")
echo "report box at $x,$y, ${width}x$height"
"$check" "$screenWork/shot.xwd" "$x" "$y" "$width" "$height" || fail "the screen does not hold view 0"

closeBox "$box" $bench_pid
echo "ok: $screen"
