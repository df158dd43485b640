#!/bin/bash
# The benchmark on a fresh Xvfb screen: it runs to its end; while the report box
# is up, the screen outside the box holds view 0 exactly as the kernel renders
# it and black around the square; the box closes on Return and the exit code is 0.
# Usage: display_xvfb.sh ZRTBENCH DISPLAY_DESKTOP DISPLAY_CHECK WIDTHxHEIGHTxDEPTH
set -u
bench=$1 desktop=$2 check=$3 screen=$4
caption='Zelvik Mandelbrot Benchmark'
work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-display.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# The id of the first top-level window whose title starts with $1. (xdotool's
# search misses SDL's titles, which are UTF-8 strings.)
windowId() { xwininfo -root -tree 2>/dev/null | awk -v title="\"$1" 'index($0, title) {print $1; exit}'; }
fail() { echo "FAIL: $*"; [ -s "$work/out" ] && { echo "--- benchmark output"; tr '\r' '\n' <"$work/out"; }; exit 1; }

# Xvfb picks a free display and writes its number once it takes connections.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
unset WAYLAND_DISPLAY

# Xvfb paints the root window black where a window goes away; the desktop
# window under the benchmark does not, so the last frame outlives the window.
"$desktop" &
pids+=($!)
for _ in $(seq 100); do [ -n "$(windowId zrt-desktop)" ] && break; sleep 0.1; done

timeout 300 "$bench" >"$work/out" 2>"$work/err" &
bench_pid=$!
pids+=($bench_pid)

box=
for _ in $(seq 3000); do
  box=$(windowId "$caption")
  [ -n "$box" ] && break
  kill -0 "$bench_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$box" ] || { wait "$bench_pid"; fail "no report box appeared (exit code $?)"; }
sleep 0.5  # lets the box draw itself

grep -aq 'Speed \[Million Iterations / Second\] : *[0-9]*\.[0-9][0-9][0-9]' "$work/out" ||
  fail "the report was not on standard output before the box"
xwd -root -silent >"$work/shot.xwd" || fail "no screenshot"
read -r x y width height < <(xwininfo -id "$box" | awk -F: '
  /Absolute upper-left X/ {x = $2} /Absolute upper-left Y/ {y = $2} /Width/ {w = $2} /Height/ {h = $2}
  END {print x, y, w, h}')
echo "report box at $x,$y, ${width}x$height"
"$check" "$work/shot.xwd" "$x" "$y" "$width" "$height" || fail "the screen does not hold view 0"

xdotool windowfocus --sync "$box" key Return || fail "could not press Return in the box"
for _ in $(seq 300); do kill -0 "$bench_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$bench_pid" 2>/dev/null && fail "still running 30 s after the box was closed"
wait "$bench_pid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
echo "ok: $screen"
