#!/bin/bash
# Where the report cannot be written, the program says so on standard error
# and ends with exit code 1; with stdout on a closed fd, /dev/full or a pipe
# closed under it (SIGPIPE ignored), with no option and with the command
# line's text and JSON. And where a real-time CPU-time limit is set, the run
# keeps normal scheduling, says so, and ends sound.
# Usage: program_output.sh ZRTBENCH
set -u
bench=$1
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-output.XXXXXX")
trap 'rm -rf "$work"' EXIT
cpus=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[-2:])))")
failures=0
fail() { echo "FAIL $case: $*"; [ -s "$work/err" ] && sed 's/^/  stderr: /' "$work/err"; failures=$((failures + 1)); }
reported() { grep -q 'Speed \[Million Iterations / Second\] : *[0-9]*\.[0-9][0-9][0-9]' "$1"; }

# case name, what stderr must say, the command's redirection of stdout
lost() {
  case=$1
  local want=$2
  [ "$status" -eq 1 ] || fail "exit status $status, want 1"
  grep -Eq "^zrtbench: cannot write the (report|result) to standard output: $want\$" "$work/err" ||
    fail "stderr does not say '$want'"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "more than one line on stderr"
  [ "$failures" -eq 0 ] && echo "ok: $case"
}

taskset -c "$cpus" "$bench" >&- 2>"$work/err"
status=$?
lost "stdout closed" "it was closed"

taskset -c "$cpus" "$bench" >/dev/full 2>"$work/err"
status=$?
lost "stdout on /dev/full" "No space left on device"

# The same with an option, whose result the command line writes: text and JSON.
taskset -c "$cpus" "$bench" --threads 2 >&- 2>"$work/err"
status=$?
lost "stdout closed, --threads 2" "it was closed"

taskset -c "$cpus" "$bench" --json >&- 2>"$work/err"
status=$?
lost "stdout closed, --json" "it was closed"

taskset -c "$cpus" "$bench" --json >/dev/full 2>"$work/err"
status=$?
lost "stdout on /dev/full, --json" "No space left on device"

# The reader is gone before the report comes; SIGPIPE ignored, so the write fails with EPIPE.
status=$( (trap '' PIPE; taskset -c "$cpus" "$bench" 2>"$work/err"; echo $? >"$work/status") | true; cat "$work/status")
lost "stdout a closed pipe" "Broken pipe"

# A real-time CPU-time limit: no SCHED_FIFO thread, one line that says why, a sound run.
case="RLIMIT_RTTIME set"
# The run is given the last processor alone, so that this script samples from
# another however the run's threads are scheduled.
prlimit --rttime=500000 taskset -c "${cpus##*,}" "$bench" >"$work/out" 2>"$work/err" &
pid=$!
# Every scheduling class any thread had in any sample, sampled until the
# process ends; a run whose worker was never seen proves nothing.
policies= withWorkers=0
for _ in $(seq 15000); do
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) && [ "$state" != Z ] || break
  sample=$(ps -L -o cls= -p $pid 2>/dev/null)
  [ "$(echo "$sample" | grep -c .)" -ge 2 ] && withWorkers=$((withWorkers + 1))
  policies=$(printf '%s\n' $policies $sample | sort -u | tr '\n' ' ' | sed 's/ $//')
  sleep 0.02
done
wait $pid
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
reported "$work/out" || fail "no report"
grep -q 'real-time CPU-time limit (RLIMIT_RTTIME 500000 us) could end the run: running without real-time priority' \
  "$work/err" || fail "the limit was not told"
[ "$withWorkers" -ge 5 ] || fail "the worker was seen in $withWorkers samples only"
case " $policies " in *" TS "*) ;; *) fail "no thread seen at normal priority (classes seen: $policies)" ;; esac
case " $policies " in *" FF "* | *" RR "*) fail "a thread ran real-time under the limit ($policies)" ;; esac
[ "$failures" -eq 0 ] && echo "ok: $case (scheduling classes seen: $policies in $withWorkers samples with the worker)"

[ "$failures" -eq 0 ] || exit 1
echo "all cases passed"
