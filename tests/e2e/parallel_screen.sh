#!/bin/bash
# The long screen's turns at once (--parallel), through the real program on
# a topology of the test's own: a copy of sysfs's cpu folder that puts the
# first four processors P0..P3 of this process in two core complexes (P0,P1
# and P2,P3; on a machine of two or three processors P0 and P1 each a
# complex), mounted over /sys/devices/system/cpu in a mount namespace of the
# program's own. With --parallel 2 the fault build (which miscomputes on the
# process's processor 1, P1): each slot a turn of each complex, P0 with P2,
# then P1 with P3, each engine in turn; P1 fails alone, named, while P3
# beside it passes and runs its next engine; the log's turns of a slot begin
# and end together; the metrics name P1 alone. A screen killed during its
# first slot and started again: in the same boot that slot again first; with
# the log's boot another one, both of its turns stops of the machine, then
# that slot again. Both threads of a core a turn, two cores at once (a
# topology of two cores of two threads, P0,P1 and P2,P3): core 0's turn
# fails naming P1, core 1's passes. More turns than complexes: refused,
# naming them.
# Usage: parallel_screen.sh ZRTBENCH ZRTBENCH_FAULT_ORDINAL
set -u
unset DISPLAY WAYLAND_DISPLAY
bench=$1 faulty=$2
source "$(dirname "$0")/../../tools/lib/bench.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-parallel.XXXXXX")
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT

read -r -a chosen < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0))[:4])')
[ "${#chosen[@]}" -ge 2 ] || { echo "skipped: needs two processors"; exit 77; }
[ "${#chosen[@]}" -eq 3 ] && chosen=("${chosen[@]:0:2}")
set -- "${chosen[@]}"
p0=$1 p1=$2 p2=${3:-} p3=${4:-}
cpus=$(IFS=,; echo "${chosen[*]}")
unshare -m true 2>/dev/null || { echo "skipped: no mount namespace here (needs root)"; exit 77; }

if [ -n "$p3" ]; then
  fakeTopology "$work/complexes" "" "$p0,$p1 $p2,$p3" || { echo "FAIL: cannot write the topology"; exit 1; }
  slots="1:$p0 1:$p2 2:$p1 2:$p3"
else
  fakeTopology "$work/complexes" "" "$p0 $p1" || { echo "FAIL: cannot write the topology"; exit 1; }
  slots="1:$p0 1:$p1"
fi
# The engines of each turn: the widest here, then sse4.1.
widest=$(kernelEngines | tr ' ' '\n' | tail -1)
engines=$widest$([ "$widest" != sse4.1 ] && echo ,sse4.1)

onTopology "$work/complexes" "$cpus" "$faulty" --headless --json --each-processor --stress 1s --cycles 1 --passes 1 \
  --parallel 2 --engine "$engines" --log "$work/fault.log" --metrics "$work/fault.prom" >"$work/fault.json"
rc=$?
[ $rc -eq 3 ] || fail "fault build: exit $rc, want 3"
python3 - "$work/fault.json" "$work/fault.log" "$work/fault.prom" "$p1" "$slots" "$engines" <<'EOF' || fail "fault build: the turns above"
import json, re, sys
result, logFile, metrics, bad, slots, engines = sys.argv[1:]
bad, engines = int(bad), engines.split(",")
d = json.load(open(result))
problems = []
# Each slot's turns with each engine in turn; the failed processor runs no further engine.
want = []
for slot in sorted({int(s.split(":")[0]) for s in slots.split()}):
    members = [int(s.split(":")[1]) for s in slots.split() if int(s.split(":")[0]) == slot]
    for e, engine in enumerate(engines):
        want += [(slot, engine, p, p != bad) for p in members if e == 0 or p != bad]
got = [(t["slot"], t["engine"], t["processor"], t["valid"]) for t in d["turns"]]
print("turns (slot, engine, processor, valid):", got)
if got != want:
    problems.append("turns %r, not %r" % (got, want))
for t in d["turns"]:
    if t["valid"] and not (t["speed"] or 0) > 0:
        problems.append("processor %d passed without a speed of its own: %r" % (t["processor"], t))
failed = [(f["processor"], f.get("check", "")) for f in d["failures"]]
if len(failed) != 1 or failed[0][0] != bad or ("on processor %d:" % bad) not in failed[0][1]:
    problems.append("failures %r: not processor %d alone, named by its rows" % (failed, bad))
if d["parallel"] != 2 or d["topology"]["complexes"] != 2:
    problems.append("parallel %r, complexes %r" % (d["parallel"], d["topology"]["complexes"]))
# The log: a slot's turns begin together and end together.
entries = [json.loads(line) for line in open(logFile)]
if entries[0].get("parallel") != 2:
    problems.append("machine line: parallel %r" % entries[0].get("parallel"))
began = None
for e in entries[1:]:
    if e["type"] == "running" and began is None:
        began = set()
    if e["type"] == "running":
        began.add(e["processor"])
    elif e["type"] == "turn":
        mates = {t["processor"] for t in d["turns"] if (t["slot"], t["engine"]) == (e["slot"], e["engine"])}
        if began is not None and began != mates:
            problems.append("slot %d %s: began %r together, not %r" % (e["slot"], e["engine"], sorted(began), sorted(mates)))
        began = None
# The metrics: the failed processor alone invalid.
invalid = sorted(int(m) for m in re.findall(r'^zrtbench_cpu_valid\{[^}]*cpu="(\d+)"\} 0$', open(metrics).read(), re.M))
if invalid != [bad]:
    problems.append("metrics: invalid processors %r, not [%d]" % (invalid, bad))
for p in problems:
    print("FAIL: " + p)
sys.exit(1 if problems else 0)
EOF
echo "ok fault build: processor $p1 failed alone, slots $slots, engines $engines"

# Killed during the first slot: its turns stops of the machine, that slot again first.
awaitTurn
unshare -m bash -c 'mount --bind "$1" /sys/devices/system/cpu && exec taskset -c "$2" "${@:3}"' _ "$work/complexes" "$cpus" \
  "$bench" --headless --each-processor --stress 60s --cycles 1 --passes 1 --parallel 2 --log "$work/kill.log" \
  >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
  [ "$(grep -c '"type":"running"' "$work/kill.log" 2>/dev/null)" = 2 ] && break
  sleep 0.1
done
sleep 1
kill -9 "$pid"
wait "$pid" 2>/dev/null
pid=
first=$(screenLogEntries "$work/kill.log" | tr '\n' ' ')
a=${slots%% *}; a=${a#1:}
b=$(echo "$slots" | cut -d' ' -f2); b=${b#1:}
# The same boot (the screen was killed, not the machine): that slot again
# first, no stop. Another boot (the machine started again since): both of
# the slot's turns stops of the machine, then that slot again first.
python3 - "$work/kill.log" "$work/other.log" <<'EOF'
import json, sys
lines = open(sys.argv[1]).read().splitlines()
machine = json.loads(lines[0])
machine["boot_id"] = "00000000-0000-4000-8000-000000000000"
open(sys.argv[2], "w").write("\n".join([json.dumps(machine, separators=(",", ":"))] + lines[1:]) + "\n")
EOF
onTopology "$work/complexes" "$cpus" "$bench" --headless --each-processor --stress 1s --cycles 1 --passes 1 --parallel 2 \
  --log "$work/kill.log" >/dev/null 2>"$work/same.err"
rc=$?
[ $rc -eq 0 ] || fail "resumed in the same boot: exit $rc, want 0"
got=$(screenLogEntries "$work/kill.log" | tr '\n' ' ')
want="machine:: running:1:$a running:1:$b machine:: running:1:$a running:1:$b turn:1:$a turn:1:$b "
[ "${got:0:${#want}}" = "$want" ] || fail "resumed in the same boot: the log is '$got', not starting '$want'"
onTopology "$work/complexes" "$cpus" "$bench" --headless --each-processor --stress 1s --cycles 1 --passes 1 --parallel 2 \
  --log "$work/other.log" >"$work/resumed.txt" 2>"$work/resumed.err"
rc=$?
[ $rc -eq 3 ] || fail "resumed in another boot: exit $rc, want 3 (the machine stopped in a slot)"
got=$(screenLogEntries "$work/other.log" | tr '\n' ' ')
want="machine:: running:1:$a running:1:$b stopped:1:$a stopped:1:$b machine:: running:1:$a running:1:$b turn:1:$a turn:1:$b "
[ "${got:0:${#want}}" = "$want" ] || fail "resumed in another boot: the log is '$got', not starting '$want' (killed: '$first')"
for p in "$a" "$b"; do
  grep -qE "^ +1 +$p +[0-9-]+ +[0-9-]+ +- +0 .*  STOPPED: the machine stopped during its turn" "$work/resumed.txt" ||
    fail "resumed in another boot: no row of $p's stop"
done
echo "ok killed in a slot and resumed: $(tr '\n' ' ' <"$work/resumed.err")"

# Both threads of a core a turn, two cores at once.
if [ -n "$p3" ]; then
  fakeTopology "$work/cores" "$p0,$p1 $p2,$p3" "$p0,$p1 $p2,$p3" || fail "cannot write the cores' topology"
  onTopology "$work/cores" "$cpus" "$faulty" --headless --json --each-processor --stress 1s --cycles 1 --passes 1 \
    --parallel 2 --threads-per-core 2 >"$work/pairs.json"
  rc=$?
  [ $rc -eq 3 ] || fail "--threads-per-core 2: exit $rc, want 3"
  got=$(jsonEval '" ".join("%d+%d:%d:%s" % (t["processor"], t["partner"], t["slot"], t["valid"]) for t in d["turns"])' \
    "$work/pairs.json")
  [ "$got" = "$p0+$p1:1:False $p2+$p3:1:True" ] || fail "--threads-per-core 2: turns '$got'"
  got=$(jsonEval '[f["check"] for f in d["failures"]]' "$work/pairs.json")
  [[ $got == *"on processor $p1:"* ]] || fail "--threads-per-core 2: the failure does not name $p1: $got"
  echo "ok two cores at once, both threads each: $got"
fi

# More turns at once than complexes: one line naming them, nothing run.
onTopology "$work/complexes" "$cpus" "$bench" --headless --each-processor --stress 1s --parallel 3 >"$work/refused.txt" \
  2>"$work/refused.err"
rc=$?
[ $rc -eq 2 ] && [ ! -s "$work/refused.txt" ] || fail "--parallel 3 on 2 complexes: exit $rc, output '$(cat "$work/refused.txt")'"
grep -qx "zrtbench: --parallel 3 needs 3 core complexes, one a turn, and this machine has 2 (1 package, 2 complexes (L3), .*)" \
  "$work/refused.err" || fail "--parallel 3 on 2 complexes: '$(cat "$work/refused.err")'"

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
