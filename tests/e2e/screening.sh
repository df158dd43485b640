#!/bin/bash
# The screening modes as a user runs them, headless: --each-processor and
# --stress on the real program, on a test build that miscomputes on the
# second processor of its set only, and on the miscomputing copy; the
# summary after a Ctrl+C, SIGTERM and SIGHUP; threads refused; every JSON
# read by Python's json.
# Usage: screening.sh ZRTBENCH ZRTBENCH_FAULT_ON_ORDINAL_1 ZRTBENCH_CLI_MISCOMPUTING
set -u
unset DISPLAY WAYLAND_DISPLAY
bench=$1 faulty=$2 miscomputing=$3
source "$(dirname "$0")/../../tools/lib/bench.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-screening.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The first two processors of this process, and the first three where it has them.
read -r -a cpus <<<"$(python3 -c "import os; print(*sorted(os.sched_getaffinity(0)))")"
two="${cpus[0]},${cpus[1]}"
some=$two
[ ${#cpus[@]} -ge 3 ] && some="$two,${cpus[2]}"

# A JSON field by a Python expression on `d`, e.g. json 'd["valid"]' FILE.
json() { jsonEval "$1" "$2"; }
# Execs its arguments with Ctrl+C's default action, which a shell without job
# control leaves ignored for a command in the background.
interruptible=(python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])')

# --each-processor under a sparse set: one line per processor, by its number.
runInTurn taskset -c "$two" "$bench" --each-processor --headless >"$work/each.txt"
rc=$?
cat "$work/each.txt"
[ $rc -eq 0 ] || fail "--each-processor: exit $rc, want 0"
for cpu in ${cpus[0]} ${cpus[1]}; do
  grep -Eq "^ +$cpu +[0-9]+\.[0-9]{3} +[01]\.[0-9]{3} +([0-9]+|-) +([0-9]+\.[0-9]|-) +OK" "$work/each.txt" || fail "--each-processor: no OK line for processor $cpu"
done
[ "$(grep -cE '^ +[0-9]+ +[0-9]+\.[0-9]{3} ' "$work/each.txt")" -eq 2 ] || fail "--each-processor: not two processor lines"

# The fault on the second processor of the set: that one fails, the others pass.
runInTurn taskset -c "$some" "$faulty" --each-processor --headless --json >"$work/each.json"
rc=$?
[ $rc -eq 3 ] || fail "faulty --each-processor: exit $rc, want 3"
got=$(json "' '.join('%d:%s' % (p['processor'], p['valid']) for p in d['processors']) + ' %s' % d['valid']" "$work/each.json")
want=""
i=0
for cpu in ${some//,/ }; do
  [ $i -eq 1 ] && want+="$cpu:False " || want+="$cpu:True "
  i=$((i + 1))
done
[ "$got" = "${want}False" ] || fail "faulty --each-processor: $got, want ${want}False"
line=$(json '[p for p in d["processors"] if not p["valid"]][0]["check"]' "$work/each.json")
[[ $line =~ ^Result\ check\ :\ FAILED\ at\ view\ 7\ row\ 0\ on\ processor\ ${cpus[1]}:\ counted\ [0-9]+,\ expected\ [0-9]+$ ]] ||
  fail "faulty --each-processor: the failing processor's check is \"$line\""
echo "ok faulty --each-processor: $got"

# --stress on the faulty build: it stops in its first view, naming that processor and the row.
start=$(date +%s%N)
runInTurn taskset -c "$two" "$faulty" --stress 10s --headless --json >"$work/stress-fault.json"
rc=$?
took=$((($(date +%s%N) - start) / 1000000))
[ $rc -eq 3 ] || fail "faulty --stress: exit $rc, want 3"
got=$(json '(d["valid"], d["errors"], d["failed_processor"], d["failed_view"], d["runs"])' "$work/stress-fault.json")
[ "$got" = "(False, 1, ${cpus[1]}, 7, 0)" ] || fail "faulty --stress: valid, errors, processor, view, runs $got"
[ $took -lt 8000 ] || fail "faulty --stress: took $took ms, not stopped at the fault"
echo "ok faulty --stress: stopped after $took ms: $(json 'd["check"]' "$work/stress-fault.json")"

# The miscomputing copy (view 6 wrong everywhere): it stops within view 6 of its first run.
runInTurn taskset -c "$two" "$miscomputing" --stress 10s --headless >"$work/stress-mis.txt"
rc=$?
cat "$work/stress-mis.txt"
[ $rc -eq 3 ] || fail "miscomputing --stress: exit $rc, want 3"
grep -Eq '^Result check : FAILED at view 6 row [0-9]+ on processor [0-9]+: counted [0-9]+, expected [0-9]+$' \
  "$work/stress-mis.txt" || fail "miscomputing --stress: no failing row's line"
grep -q '^Stress test : .*, 0 whole runs$' "$work/stress-mis.txt" || fail "miscomputing --stress: ran on past its first view"

# The real program for 12 s: ends within a view or so of it, with exit 0 and a
# summary of at least one whole run, also where other tests share the two
# processors and a run takes twice its usual time.
start=$(date +%s%N)
runInTurn taskset -c "$two" "$bench" --stress 12s --headless --json >"$work/stress.json"
rc=$?
took=$((($(date +%s%N) - start) / 1000000))
[ $rc -eq 0 ] || fail "--stress 12s: exit $rc, want 0"
[ $took -ge 12000 ] && [ $took -le 16000 ] || fail "--stress 12s: took $took ms"
got=$(json '(d["valid"], d["errors"], d["runs"] == len(d["run_speeds"]) >= 1, d["seconds"] >= 12, d["speed_lowest"] <= d["speed_first_minute"] <= d["speed_highest"], d["interrupted"])' "$work/stress.json")
[ "$got" = "(True, 0, True, True, True, False)" ] || fail "--stress 12s: $got"
echo "ok --stress 12s in $took ms: $(json 'd["runs"], d["speed_first_minute"]' "$work/stress.json")"

# Ctrl+C in mid-stress: the summary after the current view, exit 0.
awaitTurn
"${interruptible[@]}" taskset -c "$two" "$bench" --stress 60s --headless >"$work/int.txt" 2>"$work/int.err" &
pid=$!
sleep 3
start=$(date +%s%N)
kill -INT $pid
wait $pid
rc=$?
took=$((($(date +%s%N) - start) / 1000000))
cat "$work/int.txt" "$work/int.err"
[ $rc -eq 0 ] || fail "interrupted --stress: exit $rc, want 0"
grep -q '^Stress test : .* whole runs, ended by an interrupt$' "$work/int.txt" || fail "interrupted --stress: no summary"
grep -q '^Errors : none$' "$work/int.txt" || fail "interrupted --stress: errors"
[ $took -lt 3000 ] || fail "interrupted --stress: ended $took ms after the interrupt"

# A batch scheduler's end (SIGTERM, then SIGKILL after a grace time) and a
# hang-up: the summary after the current view, then the process ended by that
# signal, as its sender expects; Ctrl+C's exit 0 above stays.
for sig in TERM HUP; do
  awaitTurn
  taskset -c "$two" "$bench" --stress 60s --headless --json >"$work/sig.json" 2>"$work/sig.err" &
  pid=$!
  sleep 3
  start=$(date +%s%N)
  kill -$sig $pid
  wait $pid
  rc=$?
  took=$((($(date +%s%N) - start) / 1000000))
  want=$((128 + $(kill -l $sig)))
  [ $rc -eq $want ] || fail "SIG$sig in --stress: exit $rc, want $want (ended by the signal)"
  got=$(json '(d["interrupted"], d["ended_by"], d["valid"])' "$work/sig.json")
  [ "$got" = "(True, 'SIG$sig', True)" ] || fail "SIG$sig in --stress: summary $got"
  [ $took -lt 3000 ] || fail "SIG$sig in --stress: ended $took ms after the signal"
  echo "ok SIG$sig in --stress: $got, exit $rc after $took ms"
done
awaitTurn
taskset -c "$two" "$bench" --each-processor --passes 10 --headless >"$work/sig.txt" 2>"$work/sig.err" &
pid=$!
sleep 2
kill -TERM $pid
wait $pid
rc=$?
cat "$work/sig.txt"
[ $rc -eq 143 ] || fail "SIGTERM in --each-processor: exit $rc, want 143"
grep -q '^Ended by SIGTERM after [01] of 2 processors$' "$work/sig.txt" || fail "SIGTERM in --each-processor: no summary"

# Threads refused (prlimit --nproc as a user of our own, the program being one
# of its processes): the summaries say so and the modes end with exit 4.
chmod 755 "$work"
cp "$bench" "$work/zrtbench" && chmod 755 "$work/zrtbench"
asUser=(setpriv --reuid=$((40000 + $$ % 20000)) --regid=$((40000 + $$ % 20000)) --clear-groups)
runInTurn taskset -c "$two" prlimit --nproc=2 "${asUser[@]}" "$work/zrtbench" --stress 3s --headless >"$work/refused.txt"
rc=$?
cat "$work/refused.txt"
[ $rc -eq 4 ] || fail "--stress with a thread refused: exit $rc, want 4"
grep -q '^Worker threads started : 1 of 2$' "$work/refused.txt" || fail "--stress with a thread refused: no line saying so"
grep -q '^Errors : none$' "$work/refused.txt" || fail "--stress with a thread refused: errors"
# No worker thread at all: the main thread renders every view, on no
# processor of its own; no processor is blamed, none is said to have run.
runInTurn taskset -c "$two" prlimit --nproc=1 "${asUser[@]}" "$work/zrtbench" --each-processor --headless --json >"$work/none.json"
rc=$?
[ $rc -eq 4 ] || fail "--each-processor without threads: exit $rc, want 4"
got=$(json '(d["valid"], d["complete"], [(p["ran"], p["valid"]) for p in d["processors"]])' "$work/none.json")
[ "$got" = "(True, False, [(False, True), (False, True)])" ] || fail "--each-processor without threads: $got"
echo "ok --each-processor without threads: $got"

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
