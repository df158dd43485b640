#!/bin/bash
# The benchmark on a real X server that switches modes (Xorg, dummy driver,
# desktop at 1280x1024): the run takes 800x600 and gives 1280x1024 back
# whichever way it ends. Each case checks the exit status, the desktop's mode
# afterwards, that no window of ours is left, and, for a signal, that the
# program was gone within 2 s of it.
# Usage: display_xorg.sh ZRTBENCH
set -u
bench=$1
source "$(dirname "$0")/../../tools/lib/bench.sh"
caption=$zrtCaption
tools=$(dirname "$0")/../../tools
source "$tools/lib/screen.sh"
source "$tools/lib/xorg.sh"
desktop=1280x1024

# 77: skipped, as ctest reads it (SKIP_RETURN_CODE).
[ "$(id -u)" -eq 0 ] || { echo "SKIP: Xorg with a config file of its own needs root"; exit 77; }
startXorgDummy || { echo "FAIL: Xorg did not start"; exit 1; }
[ "$(screenMode)" = "$desktop" ] || { echo "FAIL: the desktop starts at $(screenMode), not $desktop"; exit 1; }

# Two processors, the last two this script may use: on a two-processor
# machine 0 and 1, elsewhere out of the way of tests pinned to the first.
cpus=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[-2:])))")

# Root may still be refused real time (a container without CAP_SYS_NICE).
if chrt -f 1 true 2>/dev/null; then realTime=yes; else realTime=no; fi

failures=0
fail() { echo "FAIL $case: $*"; failures=$((failures + 1)); }

# Starts the benchmark as a child of this script with every signal at its
# default (a background job of a script has SIGINT ignored); sets $pid.
start() {
  env --default-signal taskset -c "$cpus" "$bench" >"$screenWork/out" 2>"$screenWork/err" &
  pid=$!
  ownProcess $pid
}
# Gone or a zombie. The state is read once: bash reaps the child whenever its
# SIGCHLD comes, so a zombie seen present can be gone by a second look.
ended() {
  local state
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || return 0
  [ "$state" = Z ]
}
# Waits up to $1 tenths of a second for the benchmark to end; sets $status, or fails.
finish() {
  for _ in $(seq "$1"); do ended && break; sleep 0.1; done
  if ! ended; then
    fail "still running after $(($1 / 10)) s"
    kill -KILL $pid 2>/dev/null
  fi
  wait $pid
  status=$?
}
# The window is on the screen and the mode switched: the run is under way.
waitForRun() {
  window=$(waitForWindow 'ZRT Benchmark' 300 $pid) || { fail "no window"; return 1; }
  for _ in $(seq 100); do [ "$(screenMode)" = 800x600 ] && return 0; sleep 0.1; done
  fail "the mode did not switch to 800x600 (it is $(screenMode))"
  return 1
}
# After the end: the desktop's mode, no window of ours, the status wanted.
checkEnd() {
  [ "$status" -eq "$1" ] || fail "exit status $status, want $1"
  [ "$(screenMode)" = "$desktop" ] || { fail "the mode is $(screenMode) after the end"; xrandr -s $desktop; }
  [ -z "$(windowId 'ZRT Benchmark')" ] || fail "the benchmark's window is still there"
  [ -z "$(windowId "$caption")" ] || fail "the report box is still there"
  if [ "$failures" -ne 0 ]; then echo "--- stderr"; cat "$screenWork/err"; fi
}
# Within 2 s of the signal, or a failure.
signalEnd() {
  local sent=$(date +%s%N)
  finish 100
  local ms=$((($(date +%s%N) - sent) / 1000000))
  echo "$case: ended $ms ms after the signal"
  [ "$ms" -le 2000 ] || fail "ended $ms ms after the signal, more than 2 s"
  # A signal asked for is no failure: nothing of ours, Xlib's or a sanitizer's on stderr.
  [ ! -s "$screenWork/err" ] || fail "something was said on stderr"
}

case="whole run"
start
waitForRun
box=$(waitForWindow "$caption" 3000 $pid) || fail "no report box"
[ "$(screenMode)" = "$desktop" ] || fail "the mode is $(screenMode) while the box is up"
[ -z "$(windowId 'ZRT Benchmark')" ] || fail "the benchmark's window is there beside the box"
[ -n "$box" ] && xdotool windowfocus --sync "$box" key Return
finish 300
checkEnd 0
grep -q 'Speed \[Million Iterations / Second\]' "$screenWork/out" || fail "no report on standard output"
echo "ok: $case"

# Mid-run, each signal that ends a run: 128 + its number.
for signal in INT TERM HUP XCPU; do
  case="SIG$signal mid-run"
  start
  if waitForRun; then
    sleep 0.3
    kill -s "$signal" $pid
    signalEnd
    checkEnd $((128 + $(kill -l "$signal")))
  else
    kill -KILL $pid; wait $pid
  fi
  echo "done: $case"
done

# With fd 1 closed at the start, the connection to the X server must not get
# it (the report would go to the server): fd 1 is /dev/null while the run shows.
case="fd 1 closed"
env --default-signal taskset -c "$cpus" "$bench" >&- 2>"$screenWork/err" &
pid=$!
ownProcess $pid
if waitForRun; then
  target=$(readlink "/proc/$pid/fd/1")
  [ "$target" = /dev/null ] || fail "fd 1 is '$target' while the run shows, not /dev/null"
  kill -TERM $pid
  signalEnd
  checkEnd 143
fi
echo "done: $case"

case="SIGTERM with the box up"
start
waitForRun
box=$(waitForWindow "$caption" 3000 $pid) || fail "no report box"
kill -TERM $pid
signalEnd
checkEnd 143
echo "done: $case"

case="a second instance"
start
first=$pid
if waitForRun; then
  # Above the first's real-time threads (where it has them), which as they
  # should leave nothing else on its processors for most of a second: the case
  # is the refusal, not how long a normal process waits for a processor.
  above=()
  [ $realTime = yes ] && above=(chrt -f 10)
  env --default-signal "${above[@]}" taskset -c "$cpus" "$bench" >"$screenWork/out2" 2>"$screenWork/err2" &
  pid=$!
  finish 100
  [ "$status" -eq 1 ] || fail "the second instance's exit status is $status, want 1"
  grep -q 'another benchmark is running' "$screenWork/err2" || fail "the second instance did not say why: $(cat "$screenWork/err2")"
  [ ! -s "$screenWork/out2" ] || fail "the second instance printed a report"
  [ "$(xwininfo -root -tree | grep -c '"ZRT Benchmark"')" -eq 1 ] || fail "the second instance made a window"
  pid=$first
  kill -TERM $pid
  signalEnd
  checkEnd 143
fi
echo "done: $case"

# X failures: exit 1 and one line, the mode back; the killed connection's
# mode is set again over a new one.
for how in windowkill windowclose; do
  case="xdotool $how"
  start
  if waitForRun; then
    sleep 0.3
    xdotool "$how" "$window"
    finish 100
    checkEnd 1
    [ "$(wc -l <"$screenWork/err")" -eq 1 ] || fail "not one line on stderr: $(cat "$screenWork/err")"
    cat "$screenWork/err"
  fi
  echo "done: $case"
done

# A real-time CPU-time limit put on the running process: the kernel's SIGXCPU
# ends the run as the signal above does. Only while its workers have real
# time: besides the main thread and the presenter, which block often, at
# least one worker runs SCHED_FIFO. The run leaves real time once the kernel's
# budget would stop it (under a second in), so the limit is put on the
# moment a worker is seen there.
case="RLIMIT_RTTIME reached"
# The run is given the last processor alone, so that this script and the X
# server have another while its real-time workers hold theirs.
realTimeThreads() { ps -L -o cls= -p $pid | grep -c FF; }
skipped=
if [ $realTime = no ]; then
  echo "SKIP $case: real-time priority is refused here"
  skipped="$skipped; $case"
else
  # A loaded machine can hold the window back past the run's real-time
  # second: such a run is ended and another started, three in all.
  allCpus=$cpus
  cpus=${cpus##*,}
  seen=no
  for try in 1 2 3; do
    start
    if waitForRun; then
      for _ in $(seq 200); do [ "$(realTimeThreads)" -gt 2 ] && break; sleep 0.01; done
      if [ "$(realTimeThreads)" -gt 2 ]; then
        seen=yes
        prlimit --pid $pid --rttime=20000:unlimited
        signalEnd
        checkEnd 152
        break
      fi
      echo "$case, run $try: no worker was seen with real-time priority"
    fi
    kill -TERM $pid 2>/dev/null
    finish 100
  done
  cpus=$allCpus
  [ $seen = yes ] || fail "no worker of three runs was seen with real-time priority"
fi
echo "done: $case"

[ "$failures" -eq 0 ] || exit 1
[ -z "$skipped" ] || { echo "SKIP:${skipped#;} (the other cases passed)"; exit 77; }
echo "all cases passed"
