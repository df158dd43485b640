#!/bin/bash
# The refusal on a processor without SSE4.1 (the benchmark under qemu's qemu64
# model), on a fresh Xvfb screen: printed, then shown in a box with the product
# caption while no window of the benchmark exists; Return closes it; exit code 0.
# Usage: display_refusal.sh ZRTBENCH
set -u
bench=$1
source "$(dirname "$0")/../../tools/lib/bench.sh"
caption=$zrtCaption
source "$(dirname "$0")/../../tools/lib/screen.sh"
out=$screenWork/out
fail() { echo "FAIL: $*"; [ -s "$out" ] && { echo "--- output"; cat "$out"; }; exit 1; }

startScreen 800x600x24 || fail "Xvfb did not start"
timeout 120 qemu-x86_64 -cpu qemu64 "$bench" >"$out" &
bench_pid=$!
ownProcess $bench_pid
box=$(waitForWindow "$caption" 600 $bench_pid) || { wait $bench_pid; fail "no refusal box (exit code $?)"; }

grep -q '^Sorry, your CPU does not support SSE4.1\.\.\.$' "$out" || fail "the refusal was not printed before the box"
[ -z "$(windowId 'ZRT Benchmark')" ] || fail "the benchmark's window exists beside the refusal"
read -r x y width height < <(windowGeometry "$box")
[ "$width" -gt 0 ] && [ "$height" -gt 0 ] || fail "the box has no size"

closeBox "$box" $bench_pid
echo "ok"
