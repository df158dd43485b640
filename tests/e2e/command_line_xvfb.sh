#!/bin/bash
# The command line with a display, on a fresh Xvfb screen:
# - --headless: no window and no box ever appear; the report is printed and
#   the program ends by itself with exit code 0; likewise the refusal on a
#   processor without SSE4.1 (under qemu's qemu64 model), printed and in no box;
# - --json: no box to wait for, one JSON object on standard output;
# - --runs 2: the runs are shown in the window, then one box, only once both
#   runs are printed; Return closes it and the program ends with exit code 0.
# Usage: command_line_xvfb.sh ZRTBENCH
set -u
bench=$1
source "$(dirname "$0")/../../tools/lib/screen.sh"
source "$(dirname "$0")/../../tools/lib/bench.sh"
caption=$zrtCaption
out=$screenWork/out
fail() { echo "FAIL: $*"; [ -s "$out" ] && { echo "--- output"; cat "$out"; }; exit 1; }

startScreen 800x600x24 || fail "Xvfb did not start"
# Two processors at most, so that a run costs the same everywhere.
cpus=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:2])))")

# Runs the benchmark with arguments "$@" to its end, watching the screen
# every tenth of a second; fails where a window or a box of it appears. A run
# that found the machine taken after all is started again.
runUnseen() {
  local name=$1 pid rc
  shift
  for _ in $(seq 20); do
    awaitTurn
    taskset -c "$cpus" timeout 300 "$@" >"$out" 2>"$screenWork/err" &
    pid=$!
    ownProcess $pid
    while kill -0 $pid 2>/dev/null; do
      [ -z "$(windowId 'ZRT Benchmark')" ] || fail "$name: the benchmark's window appeared"
      [ -z "$(windowId "$caption")" ] || fail "$name: a box appeared"
      sleep 0.1
    done
    wait $pid
    rc=$?
    [ $rc -eq 1 ] && grep -q 'another benchmark is running' "$screenWork/err" || break
  done
  cat "$screenWork/err" >&2
  [ $rc -eq 0 ] || fail "$name: exit code $rc"
}

runUnseen "--headless" "$bench" --headless
grep -q '^Speed \[Million Iterations / Second\] : [0-9]*\.[0-9][0-9][0-9]' "$out" || fail "--headless: no report"
echo "ok --headless: no window, no box"

runUnseen "--headless, no SSE4.1" qemu-x86_64 -cpu qemu64 "$bench" --headless
[ "$(cat "$out")" = "$caption V 2.71R-32b-MT_SSE4.1
Sorry, your CPU does not support SSE4.1..." ] || fail "--headless, no SSE4.1: the refusal was not printed"
echo "ok --headless without SSE4.1: the refusal printed, no box"

# The window may show the run; only a box would keep the program from ending.
runInTurn taskset -c "$cpus" timeout 300 "$bench" --json >"$out"
rc=$?
[ $rc -eq 0 ] || fail "--json: exit code $rc (124: it waited, for a box perhaps)"
python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); assert r["valid"] is True, r' "$out" ||
  fail "--json: not one JSON object of a sound run"
echo "ok --json: ended by itself, its JSON read"

awaitTurn
taskset -c "$cpus" timeout 300 "$bench" --runs 2 >"$out" &
bench_pid=$!
ownProcess $bench_pid
waitForWindow 'ZRT Benchmark' 600 $bench_pid >/dev/null || { wait $bench_pid; fail "--runs 2: no window (exit code $?)"; }
box=$(waitForWindow "$caption" 3000 $bench_pid) || { wait $bench_pid; fail "--runs 2: no box (exit code $?)"; }
grep -q '^Run 1 of 2 : ' "$out" && grep -q '^Run 2 of 2 : ' "$out" && grep -q '^Median speed ' "$out" ||
  fail "--runs 2: the box came before both runs and the summary were printed"
[ -z "$(windowId 'ZRT Benchmark')" ] || fail "--runs 2: the window is still there beside the box"
closeBox "$box" $bench_pid
echo "ok --runs 2: the window, then one box, closed with Return"
