#!/bin/bash
# The long screen as a user runs it, headless, on the first two processors A,B
# of this process: two cycles of the real program log four turns in order;
# the test build that miscomputes on ordinal 1 has B marked, its view retried
# with the repeat count, B skipped in the second cycle, exit 3; a screen
# killed with SIGKILL in A's turn leaves a log whose every line parses, its
# machine line naming this boot; started again it tests A again first, then
# B, and reports that the screen was stopped in A's turn (exit 0), or, with
# the log's boot id made another one, that the machine stopped in it and has
# started again since (exit 3), or, with no boot id (an older program's log),
# that the machine stopped in it (exit 3); a finished
# screen's log started again says it has ended, runs nothing, exit 2; a log
# that cannot be written is
# refused (exit 1) before anything runs, and never takes the place of a
# closed standard output; SIGTERM ends it with its summary and the turn
# logged; --log with plain --stress and plain --each-processor; zrtbench-plot
# draws the real log. The fault build's B is named by its core and complex
# (as lscpu numbers them) in the table, the summary, the JSON and the chart.
# Usage: processor_screen.sh ZRTBENCH ZRTBENCH_FAULT_ORDINAL ZRTBENCH_PLOT
set -u
unset DISPLAY WAYLAND_DISPLAY
bench=$1 faulty=$2 plot=$3
source "$(dirname "$0")/../../tools/lib/bench.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-screen.XXXXXX")
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT

read -r a b < <(python3 -c 'import os; c = sorted(os.sched_getaffinity(0)); print(c[0], c[1] if len(c) > 1 else c[0])')
[ "$a" != "$b" ] || { echo "skipped: needs two processors"; exit 77; }

# Two cycles on A,B: four turns, in order, every line written.
runInTurn taskset -c "$a,$b" "$bench" --headless --each-processor --stress 1s --cycles 2 --log "$work/two.log" \
  >"$work/two.txt"
rc=$?
cat "$work/two.txt"
[ $rc -eq 0 ] || fail "two cycles: exit $rc, want 0"
got=$(screenLogEntries "$work/two.log" | grep -v '^running' | tr '\n' ' ')
want="machine:: turn:1:$a turn:1:$b turn:2:$a turn:2:$b "
[ "$got" = "$want" ] || fail "two cycles: the log's entries are '$got', not '$want'"
# The same line again: its two cycles are done, so nothing is run.
runInTurn taskset -c "$a,$b" "$bench" --headless --each-processor --stress 1s --cycles 2 --log "$work/two.log" \
  >"$work/again.txt" 2>"$work/again.err"
rc=$?
[ $rc -eq 2 ] && [ ! -s "$work/again.txt" ] || fail "an ended screen's log: exit $rc, output '$(cat "$work/again.txt")'"
grep -qx "zrtbench: the screen in the log $work/two.log has ended (the last entry was processor $b, ended: nothing left to run); give --log a new file to start a new screen" \
  "$work/again.err" || fail "an ended screen's log: '$(cat "$work/again.err")'"
[ "$(screenLogEntries "$work/two.log" | grep -vc '^running')" -eq 5 ] || fail "an ended screen's log: lines added to it"
[ "$(grep -cE "^ +[12] +($a|$b) +[0-9-]+ +[0-9-]+ +[0-9]+\.[0-9]{3} +[0-9]+ .* OK$" "$work/two.txt")" -eq 4 ] ||
  fail "two cycles: not four OK rows in the table"
grep -q '^Errors : none$' "$work/two.txt" || fail "two cycles: errors"
echo "ok two cycles: $got"

# The fault on ordinal 1: B fails, is retried, and skipped in cycle 2.
runInTurn taskset -c "$a,$b" "$faulty" --headless --json --each-processor --stress 1s --cycles 2 \
  --log "$work/fault.log" >"$work/fault.json"
rc=$?
[ $rc -eq 3 ] || fail "faulty: exit $rc, want 3"
got=$(jsonEval '" ".join("%d:%d:%s" % (t["cycle"], t["processor"], t["valid"]) for t in d["turns"])' "$work/fault.json")
[ "$got" = "1:$a:True 1:$b:False 2:$a:True" ] || fail "faulty: turns $got, not 1:$a:True 1:$b:False 2:$a:True"
got=$(jsonEval '[(t["retries"], t["retries_failed"], t["failed_view"], t["load_seconds_to_failure"] > 0) for t in d["turns"] if not t["valid"]]' "$work/fault.json")
[ "$got" = "[(5, 5, 7, True)]" ] || fail "faulty: retries, failed retries, view, time to failure $got"
[ "$(jsonEval '(d["valid"], d["errors"])' "$work/fault.json")" = "(False, 1)" ] || fail "faulty: valid and errors"
got=$(screenLogEntries "$work/fault.log" | grep -v '^running' | tr '\n' ' ')
[ "$got" = "machine:: turn:1:$a turn:1:$b turn:2:$a " ] || fail "faulty: the log's entries are '$got'"
runInTurn taskset -c "$a,$b" "$faulty" --headless --each-processor --stress 1s --cycles 1 >"$work/fault.txt"
# B's core, complex (its L3) and package as lscpu numbers them from the same
# sysfs: the table, the summary, the JSON and the chart name B by them.
read -r core complex package < <(lscpu -p=CPU,CORE,SOCKET,CACHE | awk -F, -v cpu="$b" '$1 == cpu {print $2, $NF, $3}')
grep -qE "^ +1 +$b +$core +$complex +- +0 .*FAILED at view 7 row 0 on processor $b: counted [0-9]+, expected [0-9]+; failed 5 of 5 retries$" \
  "$work/fault.txt" || { cat "$work/fault.txt"; fail "faulty: no failed row with its core $core, complex $complex and retries in the table"; }
grep -q "^Processor $b : failed in cycle 1 after [0-9.]* s under load; skipped in later cycles$" "$work/fault.txt" ||
  fail "faulty: no line marking processor $b"
grep -q "^  Failed : processor $b (core $core, complex $complex, package $package) in cycle 1: FAILED at view 7 row 0" \
  "$work/fault.txt" || fail "faulty: the summary does not name processor $b by its core and complex"
got=$(jsonEval '[(t["processor"], t["core"], t["complex"], t["package"]) for t in d["failures"]]' "$work/fault.json")
[ "$got" = "[($b, $core, $complex, $package)]" ] || fail "faulty: the JSON's failures are $got, not processor $b at $core, $complex, $package"
"$plot" "$work/fault.log" "$work/fault.svg" >/dev/null || fail "zrtbench-plot on the fault log: exit $?"
grep -q "failed: processor $b (core $core, complex $complex), cycle 1" "$work/fault.svg" ||
  fail "faulty: the chart does not name processor $b by its core and complex"
echo "ok faulty: processor $b (core $core, complex $complex) marked, retried 5 of 5, skipped in cycle 2"

# Starts a screen of one 60 s cycle on A,B logging to LOG (standard output
# to OUT, error to ERR) once it has the machine, as $pid; returns two seconds
# into A's turn.
startInATurn() {
  awaitTurn
  taskset -c "$a,$b" "$bench" --headless --each-processor --stress 60s --cycles 1 --log "$1" >"$2" 2>"$3" &
  pid=$!
  for _ in $(seq 100); do
    grep -q '"type":"running"' "$1" 2>/dev/null && break
    sleep 0.1
  done
  sleep 2
}

# SIGKILL in A's turn: every line parses, the last says A was running, and
# the machine line names this boot.
startInATurn "$work/kill.log" /dev/null "$work/kill.err"
kill -9 "$pid"
wait "$pid" 2>/dev/null
pid=
got=$(screenLogEntries "$work/kill.log" | tr '\n' ' ')
[ "$got" = "machine:: running:1:$a " ] || fail "killed: the log's entries are '$got'"
logged=$(head -n 1 "$work/kill.log" | jsonField boot_id)
[ "$logged" = "$(cat /proc/sys/kernel/random/boot_id)" ] || fail "killed: the machine line's boot_id is '$logged', not this boot's"
# The killed log as $work/$1.log, its machine line's boot_id set to $2 (null: taken out).
bootLog() {
  python3 - "$work/kill.log" "$2" >"$work/$1.log" <<'PY'
import json, sys
lines = open(sys.argv[1]).read().splitlines()
machine = json.loads(lines[0])
if sys.argv[2] == "null":
    machine.pop("boot_id", None)
else:
    machine["boot_id"] = sys.argv[2]
print("\n".join([json.dumps(machine, separators=(",", ":"))] + lines[1:]))
PY
}
# Started again: A tested again first, then B. Per row: the log's boot, the
# exit code, the resume line after "running: ", whether the machine's stop is
# a row of the table and a line of the summary, the log's entries after.
machineStop="the machine stopped during its turn (a crash, hang or reset)"
while IFS='|' read -r name boot code cut stopRow entries; do
  before=$failures
  bootLog "$name" "$boot"
  runInTurn taskset -c "$a,$b" "$bench" --headless --each-processor --stress 1s --cycles 1 --log "$work/$name.log" \
    >"$work/$name.txt" 2>"$work/$name.err"
  rc=$?
  [ $rc -eq "$code" ] || fail "resumed, $name boot: exit $rc, want $code"
  said="the last entry was processor $a, running: $cut: resumed at $a"
  grep -qxF "zrtbench: $said" "$work/$name.err" || fail "resumed, $name boot: standard error is not '$said': $(cat "$work/$name.err")"
  grep -qxF "Resumed : $said" "$work/$name.txt" || fail "resumed, $name boot: the summary does not say where it resumed"
  row=no line=no
  grep -qE "^ +1 +$a +[0-9-]+ +[0-9-]+ +- +0 .*  STOPPED: the machine stopped during its turn \(a crash, hang or reset\)$" \
    "$work/$name.txt" && row=yes
  grep -qx "Processor $a : stopped the machine once (a crash, hang or reset during its turn), first in cycle 1; then passed 1 turn" \
    "$work/$name.txt" && line=yes
  [ "$row $line" = "$stopRow $stopRow" ] || fail "resumed, $name boot: a row of A's stop: $row, its line: $line; want $stopRow"
  got=$(screenLogEntries "$work/$name.log" | grep -v '^running' | tr '\n' ' ')
  [ "$got" = "$entries " ] || fail "resumed, $name boot: the log's entries are '$got', not '$entries'"
  [ "$failures" -eq "$before" ] && echo "ok killed and resumed, $name boot: $(tr '\n' ' ' <"$work/$name.err")"
done <<ROWS
same|$logged|0|the screen was stopped during its turn, not the machine (the same boot)|no|machine:: machine:: turn:1:$a turn:1:$b
other|00000000-0000-4000-8000-000000000000|3|$machineStop, and it has started again since|yes|machine:: stopped:1:$a machine:: turn:1:$a turn:1:$b
older|null|3|$machineStop|yes|machine:: stopped:1:$a machine:: turn:1:$a turn:1:$b
ROWS
# The JSON's resumed says the same; the screen's stop is no finding.
bootLog json "$logged"
fields=$(runInTurn taskset -c "$a,$b" "$bench" --headless --json --each-processor --stress 1s --cycles 1 \
  --log "$work/json.log" | jsonField resumed valid stopped | paste -sd'|')
want="the last entry was processor $a, running: the screen was stopped during its turn, not the machine (the same boot): resumed at $a|true|[]"
[ "$fields" = "$want" ] || fail "resumed, same boot, --json: resumed, valid and stopped are '$fields', not '$want'"

# SIGTERM in A's turn (a batch scheduler's end of a job): the turn logged as
# interrupted, the summary, then the end by that signal.
startInATurn "$work/term.log" "$work/term.txt" /dev/null
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ $rc -eq 143 ] || fail "SIGTERM: exit $rc, not 143 (ended by the signal)"
grep -q '^Stress test : .* 1 turn, ended by SIGTERM$' "$work/term.txt" || fail "SIGTERM: no summary naming it: $(cat "$work/term.txt")"
got=$(screenLogEntries "$work/term.log" | tr '\n' ' ')
[ "$got" = "machine:: running:1:$a turn:1:$a " ] || fail "SIGTERM: the log's entries are '$got'"
[ "$(tail -n 1 "$work/term.log" | python3 -c 'import json, sys; print(json.load(sys.stdin)["interrupted"])')" = True ] ||
  fail "SIGTERM: the last turn is not marked interrupted"

# Both threads of a core at once where the cores have one thread: refused
# before any turn, saying what the machine has.
if [ "$(lscpu -p=CPU,CORE | grep -v '^#' | cut -d, -f2 | sort | uniq -d | wc -l)" -eq 0 ]; then
  runInTurn "$bench" --headless --each-processor --stress 1s --threads-per-core 2 >"$work/pairs.txt" 2>"$work/pairs.err"
  rc=$?
  [ $rc -eq 2 ] || fail "--threads-per-core 2 on cores of one thread: exit $rc, want 2"
  grep -q "^zrtbench: --threads-per-core 2 needs cores of two threads; this machine's topology: .* of 1 thread$" \
    "$work/pairs.err" || fail "--threads-per-core 2 on cores of one thread: '$(cat "$work/pairs.err")'"
  [ ! -s "$work/pairs.txt" ] || fail "--threads-per-core 2 on cores of one thread: it wrote '$(cat "$work/pairs.txt")'"
fi

# A log that cannot be written: exit 1 at once, nothing run.
start=$(date +%s%N)
"$bench" --headless --each-processor --stress 1s --log "$work/no-such-folder/screen.log" >"$work/refused.txt" 2>"$work/refused.err"
rc=$?
took=$((($(date +%s%N) - start) / 1000000))
[ $rc -eq 1 ] || fail "unwritable log: exit $rc, want 1"
grep -qx "zrtbench: cannot write the log $work/no-such-folder/screen.log: No such file or directory" "$work/refused.err" ||
  fail "unwritable log: '$(cat "$work/refused.err")'"
[ ! -s "$work/refused.txt" ] && [ $took -lt 1000 ] || fail "unwritable log: ran for $took ms, wrote '$(cat "$work/refused.txt")'"

# Standard output closed by the caller: the log never takes its place.
runInTurn taskset -c "$a" "$bench" --headless --each-processor --stress 1s --cycles 1 --log "$work/closed.log" >&-
got=$(screenLogEntries "$work/closed.log" | tr '\n' ' ')
[ "$got" = "machine:: running:1:$a turn:1:$a " ] || fail "standard output closed: the log's entries are '$got'"

# --log with the plain modes, appended: plain --stress a line per whole run
# and the fault build's failing run with its check; plain --each-processor a
# line per processor, in order.
runInTurn taskset -c "$a,$b" "$bench" --headless --stress 8s --log "$work/plain.log" >/dev/null
rc=$?
[ $rc -eq 0 ] || fail "plain --stress --log: exit $rc"
runInTurn taskset -c "$a,$b" "$faulty" --headless --stress 2s --log "$work/plain.log" >/dev/null
rc=$?
[ $rc -eq 3 ] || fail "plain --stress --log, fault build: exit $rc, not 3"
runInTurn taskset -c "$a,$b" "$bench" --headless --each-processor --log "$work/plain.log" >/dev/null
rc=$?
[ $rc -eq 0 ] || fail "plain --each-processor --log: exit $rc"
got=$(python3 - "$work/plain.log" "$b" <<'PY'
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1])]
out, runs = [], 0
for e in entries:
    if e["type"] == "machine":
        out.append("machine:" + e["mode"])
        runs = 0
    elif e["type"] == "run":
        runs += 1
        assert e["run"] == runs, e
        if not e["valid"]:
            assert e["failed_view"] >= 0 and ("on processor %s" % sys.argv[2]) in e["check"], e
            out.append("failed run %d" % e["run"])
        else:
            assert e["speed"] > 0, e
            if runs == 1: out.append("runs")
    else:
        out.append("%s:%d" % (e["type"], e["processor"]))
print(" ".join(out))
PY
)
want="machine:stress runs machine:stress failed run 1 machine:each_processor processor:$a processor:$b"
[ "$got" = "$want" ] || fail "plain modes' log: '$got', not '$want'"
echo "ok plain modes' log: $got"

# The chart of a real log, at the size asked for.
"$plot" "$work/two.log" "$work/two.png" --size 800x400 >/dev/null || fail "zrtbench-plot: exit $?"
got=$(python3 -c 'import struct, sys; h = open(sys.argv[1], "rb").read(24); print("%dx%d" % struct.unpack(">II", h[16:24]) if h[:8] == b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$work/two.png" 2>&1)
[ "$got" = 800x400 ] || fail "zrtbench-plot on the real log: $got"

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
