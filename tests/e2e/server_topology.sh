#!/bin/bash
# The long screen on a server's topology, a real kernel's: Debian's kernel
# under qemu-system-x86_64 (TCG) as two packages of eight cores, two threads
# a core (-smp 32,sockets=2,cores=8,threads=2; an Intel model, whose leaf
# 0xB gives the guest its threads: the default model shows it none). qemu
# lists its processors in APIC order, so the guest numbers a core's threads
# n and n + 1. One boot: lscpu's view of the guest's sysfs, and long screens
# in alternate order ended by SIGTERM after their first turns. Every turn's
# core, complex (L3) and package in the log is lscpu's; the machine line
# counts 2 packages, 2 complexes, 16 cores of 2 threads; each turn is on the
# other package from the turn before, never on the core of the turn before,
# and on a core's first thread while any core's first thread is left. With
# --threads-per-core 2 (the fault build, which miscomputes on the process's
# processor 1) each turn is a core's first thread and its sibling, the
# packages alternating, and the first turn, core 0's, fails naming processor 1.
# With --parallel 2 each slot's two turns run on the guest's two complexes,
# the slots the alternate order's turns two by two; --parallel 3 is refused,
# naming its 2 complexes.
# Usage: server_topology.sh ZRTBENCH ZRTBENCH_FAULT_ORDINAL
set -u
unset DISPLAY WAYLAND_DISPLAY
source "$(dirname "$0")/../../tools/lib/qemu.sh"
bench=$1 faulty=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-topology.XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in qemu-system-x86_64 busybox cpio python3 lscpu; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run tools/install-deps"; exit 1; }
done
qemuKernel >/dev/null || exit 1

# The screen's first turns: it is stopped by SIGTERM once the log names the
# fourth turn running (each turn is one pass on one emulated processor, some
# 20 s under TCG).
cat >"$work/jobs.sh" <<'EOF'
# PROGRAM LOG [OPTION...]: the screen's first turns, its JSON on standard output.
firstTurns() {
  local program=$1 log=$2
  shift 2
  $program --headless --json --each-processor --stress 1s --cycles 1 --order alternate --passes 1 \
    --log "$log" "$@" 2>/tmp/screen.err &
  local pid=$! n=0 running
  while :; do
    running=$(grep -c '"type":"running"' "$log" 2>/dev/null)
    [ "${running:-0}" -lt 4 ] && [ $n -lt 3000 ] || break
    kill -0 $pid 2>/dev/null || break
    sleep 0.2
    n=$((n + 1))
  done
  kill -TERM $pid 2>/dev/null
  wait $pid
  echo "exit $?" >&2
}
section lscpu lscpu -p=CPU,CORE,SOCKET,CACHE
section screen firstTurns zrtbench /tmp/screen.log
section log cat /tmp/screen.log
section pairs firstTurns zrtbench_fault_ordinal /tmp/pairs.log --threads-per-core 2
section pairsLog cat /tmp/pairs.log
section parallel firstTurns zrtbench /tmp/parallel.log --parallel 2
section parallelLog cat /tmp/parallel.log
section refused zrtbench --headless --each-processor --stress 1s --parallel 3
EOF

image=$work/initramfs.cpio
qemuInitramfs "$image" "$work/jobs.sh" "$bench" "$faulty" "$(command -v lscpu)" || { echo "FAIL: cannot make the initramfs"; exit 1; }
qemuExtraArgs=(-cpu max,vendor=GenuineIntel)
qemuBoot "$image" 32,sockets=2,cores=8,threads=2 "$work/console.log" 1500 1024
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAIL: the machine did not run its jobs to the end (rc $rc); its console:"
  tail -40 "$work/console.log"
  exit 1
fi
echo "host seconds: boot to /init $(qemuHostSeconds "$work/console.log" @@zrt-init), screen" \
  "$(qemuSectionSeconds "$work/console.log" screen) s by the machine's clock"
qemuSection "$work/console.log" lscpu >"$work/lscpu.txt"
qemuSection "$work/console.log" log >"$work/screen.log"
qemuSection "$work/console.log" screen >"$work/screen.out"
qemuSection "$work/console.log" pairsLog >"$work/pairs.log"
qemuSection "$work/console.log" pairs >"$work/pairs.json"
qemuSection "$work/console.log" parallelLog >"$work/parallel.log"
qemuSection "$work/console.log" refused err >"$work/refused.err"
echo "refused ($(qemuSectionCode "$work/console.log" refused)): $(cat "$work/refused.err")"
[ "$(qemuSectionCode "$work/console.log" refused)" = 2 ] &&
  grep -qx "zrtbench: --parallel 3 needs 3 core complexes, one a turn, and this machine has 2 (2 packages, 2 complexes (L3), 16 cores of 2 threads)" \
    "$work/refused.err" || { echo "FAIL: --parallel 3 on the guest's 2 complexes not refused so"; refusedFailed=1; }

python3 - "$work/lscpu.txt" "$work/screen.log" "$work/screen.out" "$work/pairs.log" "$work/pairs.json" \
  "$work/parallel.log" <<'EOF'
import json, sys

failures = []
places = {}
for line in open(sys.argv[1]):
    if line.startswith("#") or not line.strip():
        continue
    fields = line.strip().split(",")
    places[int(fields[0])] = {"core": int(fields[1]), "package": int(fields[2]), "complex": int(fields[-1])}
threads = {}
for cpu in sorted(places):
    threads.setdefault(places[cpu]["core"], []).append(cpu)
for cpu, place in places.items():
    place["thread"] = threads[place["core"]].index(cpu)
print("lscpu: %d processors, %d cores, packages %s, complexes %s; core 0's threads %s"
      % (len(places), len(threads), sorted({p["package"] for p in places.values()}),
         sorted({p["complex"] for p in places.values()}), threads.get(0)))
if len(places) != 32 or len(threads) != 16 or any(len(t) != 2 for t in threads.values()):
    failures.append("the guest is not 16 cores of 2 threads: %r" % threads)

entries = [json.loads(line) for line in open(sys.argv[2]) if line.strip()]
machine = [e for e in entries if e["type"] == "machine"]
turns = [e for e in entries if e["type"] == "running"]
print("log: %d running turns, machine %s" % (len(turns), {k: machine[0].get(k) for k in (
    "topology", "packages", "complexes", "cores", "threads_per_core")} if machine else None))
print("turns: " + " ".join("%d(core %s, package %s, thread %s)" % (t["processor"], t["core"], t["package"], t["thread"])
                           for t in turns))
if not machine:
    failures.append("no machine line")
else:
    want = {"topology": "l3", "packages": 2, "complexes": 2, "cores": 16, "threads_per_core": 2}
    got = {k: machine[0].get(k) for k in want}
    if got != want:
        failures.append("the machine line counts %r, not %r" % (got, want))
if len(turns) < 4:
    failures.append("only %d turns began" % len(turns))
for t in turns:
    want = places.get(t["processor"])
    got = {k: t.get(k) for k in ("core", "complex", "package", "thread")}
    if got != want:
        failures.append("processor %d: the log says %r, lscpu %r" % (t["processor"], got, want))
for before, now in zip(turns, turns[1:]):
    if now["package"] == before["package"]:
        failures.append("processors %d and %d follow each other on package %d"
                        % (before["processor"], now["processor"], now["package"]))
    if now["core"] == before["core"]:
        failures.append("processors %d and %d, one core's threads, follow each other"
                        % (before["processor"], now["processor"]))
if any(t["thread"] != 0 for t in turns[:16]):
    failures.append("a second thread before every core's first: %r" % [t["processor"] for t in turns])

# Both threads of a core a turn: the first thread and its sibling, the
# packages alternating; the fault build's processor 1 named in core 0's turn.
pairs = [json.loads(line) for line in open(sys.argv[4]) if line.strip()]
began = [e for e in pairs if e["type"] == "running"]
print("pairs: " + " ".join("%d+%s(core %s, package %s)" % (t["processor"], t.get("partner"), t["core"], t["package"])
                           for t in began))
if len(began) < 3:
    failures.append("--threads-per-core 2: only %d turns began" % len(began))
for t in began:
    core = places.get(t["processor"], {}).get("core")
    if t.get("partner") is None or sorted([t["processor"], t["partner"]]) != threads.get(core) or t["thread"] != 0:
        failures.append("--threads-per-core 2: turn of %d and %r, not core %s's threads %r"
                        % (t["processor"], t.get("partner"), core, threads.get(core)))
for before, now in zip(began, began[1:]):
    if now["package"] == before["package"]:
        failures.append("--threads-per-core 2: cores %d and %d follow each other on package %d"
                        % (before["core"], now["core"], now["package"]))
try:
    result = json.loads(open(sys.argv[5]).read())
except ValueError:
    result = {}
failed = [(f["processor"], f.get("partner"), "on processor 1:" in f.get("check", "")) for f in result.get("failures", [])]
print("pairs: failures %r, valid %r" % (failed, result.get("valid")))
if failed[:1] != [(0, 1, True)]:
    failures.append("--threads-per-core 2: the failures are %r, not core 0's turn naming processor 1" % failed)

# Two turns at once: each slot one turn of each of the guest's complexes,
# as lscpu has them, the slots the one-at-a-time screen's turns two by two.
together = [json.loads(line) for line in open(sys.argv[6]) if line.strip()]
slots = {}
for t in (e for e in together if e["type"] == "running"):
    slots.setdefault(t["slot"], []).append(t["processor"])
print("parallel: slots %r" % slots)
if [e.get("parallel") for e in together if e["type"] == "machine"][:1] != [2]:
    failures.append("--parallel 2: the machine line does not say so")
if len(slots) < 2:
    failures.append("--parallel 2: only %d slots began" % len(slots))
alone = [t["processor"] for t in turns]
for number, members in sorted(slots.items())[:2]:
    complexes = sorted(places.get(p, {}).get("complex") for p in members)
    if len(members) != 2 or len(set(complexes)) != 2:
        failures.append("--parallel 2: slot %d is %r on complexes %r" % (number, members, complexes))
    if members != alone[2 * number - 2:2 * number]:
        failures.append("--parallel 2: slot %d is %r, not the order's %r" % (number, members, alone[2 * number - 2:2 * number]))
for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
EOF
rc=$?
[ -n "${refusedFailed:-}" ] && rc=1
[ $rc -eq 0 ] && echo "PASS"
exit $rc
