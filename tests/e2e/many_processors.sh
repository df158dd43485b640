#!/bin/bash
# The Linux program on a real kernel with many processors: Debian's kernel
# under qemu-system-x86_64 (TCG) at -smp 48, and at -smp 255 where the host
# has 8 or more processors (on 2 a 255-processor boot alone takes some ten
# minutes). On each machine a whole run uses every processor (the JSON's
# workers, threads and logical_processors, the report's count) and its result
# check passes; under taskset -c 32-47 the run has 16 workers, each pinned to a
# processor of its own within 32-47 while it runs, and reports 16.
# Usage: many_processors.sh ZRTBENCH
set -u
unset DISPLAY WAYLAND_DISPLAY
source "$(dirname "$0")/../../tools/lib/qemu.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bench=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-many.XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in qemu-system-x86_64 busybox cpio python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run tools/install-deps"; exit 1; }
done
qemuKernel >/dev/null || exit 1

host=$(nproc)
sizes=(48)
if [ "$host" -ge 8 ]; then
  sizes+=(255)
  echo "host has $host processors: the machine at 48 and at 255 processors"
else
  echo "host has $host processors (fewer than 8): the machine at 48 processors only, 255 would take too long"
fi

# In the machine: a whole run as JSON (with its report) on every processor, and one
# under taskset -c 32-47 whose threads' processors are read once a second
# while it runs ("main PID", then "SAMPLE TID CPUS" for every thread).
cat >"$work/jobs.sh" <<'EOF'
pinnedRun() {
  taskset -c 32-47 zrtbench --headless --json &
  local pid=$! n=0 task cpus
  echo "main $pid" >/tmp/samples
  while grep -q '^State:[[:space:]]*[^Z]' /proc/$pid/status 2>/dev/null; do
    n=$((n + 1))
    for task in /proc/$pid/task/*; do
      cpus=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' "$task/status" 2>/dev/null)
      [ -n "$cpus" ] && echo "$n ${task##*/} $cpus" >>/tmp/samples
    done
    sleep 1
  done
  wait $pid
}
section json zrtbench --headless --json
section pinned pinnedRun
section samples cat /tmp/samples
EOF

image=$work/initramfs.cpio
qemuInitramfs "$image" "$work/jobs.sh" "$bench" || { echo "FAIL: cannot make the initramfs"; exit 1; }

# Checks the console log $1 of the machine with $2 processors; prints what it saw.
checkMachine() {
  python3 - "$@" <<'EOF'
import json, re, sys

log, size = sys.argv[1], int(sys.argv[2])
lines = open(log, errors="replace").read().split("\n")
failures = []

def section(name, part="out"):
    out, on = [], False
    for line in lines:
        if line == "@@zrt-%s %s@@" % (part, name):
            on = True
        elif line.startswith("@@zrt-"):
            on = False
        elif on:
            out.append(line)
    return out

def ended(name):
    for line in lines:
        m = re.fullmatch(r"@@zrt-end %s rc=(\d+) seconds=([\d.]+)@@" % name, line)
        if m:
            return int(m.group(1)), float(m.group(2))
    return None, None

def runJson(name, processors):
    rc, seconds = ended(name)
    if rc is None:
        failures.append("%s: the run never ended" % name)
        return None
    text = "\n".join(section(name))
    try:
        result = json.loads(text)
    except ValueError:
        failures.append("%s: not one JSON object: %r (stderr %r)" % (name, text[:400], section(name, "err")))
        return None
    print("%s: exit %d in %.1f s, speed %s, workers %s, logical_processors %s, valid %s, threads %s"
          % (name, rc, seconds, result.get("speed"), result.get("workers"),
             result.get("logical_processors"), result.get("valid"), result.get("threads", "(absent)")))
    if rc != 0:
        failures.append("%s: exit code %d, stderr %r" % (name, rc, section(name, "err")))
    for field in ("workers", "logical_processors", "threads"):
        if result.get(field) != processors:
            failures.append("%s: %s is %r, not %d" % (name, field, result.get(field), processors))
    if result.get("valid") is not True:
        failures.append("%s: valid is %r" % (name, result.get("valid")))
    count = [l for l in result.get("report", []) if l.startswith("Logical CPU cores detected")]
    if [l.rstrip() for l in count] != ["Logical CPU cores detected : %d" % processors]:
        failures.append("%s: the report's count is %r, not %d" % (name, count, processors))
    return result

def cpuList(text):
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus

# The whole machine; the JSON carries the text report's lines, its count too
# (a run of its own for the text alone would double the time on a small host).
runJson("json", size)

# taskset -c 32-47: 16 workers, and while the run goes each worker (a thread
# other than the main one) on a processor of its own within 32-47. Samples
# before the first with all 16 pinned show the workers being made; from then
# on every worker keeps its processor until the run ends.
runJson("pinned", 16)
allowed = set(range(32, 48))
main, samples = None, {}
for line in section("samples"):
    fields = line.split()
    if len(fields) == 2 and fields[0] == "main":
        main = fields[1]
    elif len(fields) == 3:
        samples.setdefault(int(fields[0]), []).append((fields[1], cpuList(fields[2])))
if main is None:
    failures.append("pinned: no samples of its threads")
pinnedTo, full, before = None, 0, 0
for n in sorted(samples):
    threads = samples[n]
    if any(not cpus <= allowed for _, cpus in threads):
        failures.append("pinned: sample %d has a thread outside 32-47: %r" % (n, threads))
        break
    workers = {tid: cpus for tid, cpus in threads if tid != main}
    single = {tid: min(cpus) for tid, cpus in workers.items() if len(cpus) == 1}
    if pinnedTo is None:
        if len(workers) == 16 and len(single) == 16 and len(set(single.values())) == 16:
            pinnedTo = single
            full = 1
        else:
            before += 1
        continue
    moved = {tid: cpus for tid, cpus in workers.items() if tid not in pinnedTo or cpus != {pinnedTo[tid]}}
    if moved:
        failures.append("pinned: sample %d: workers moved or new: %r (pinned %r)" % (n, moved, pinnedTo))
        break
    full += len(workers) == 16
print("pinned: %d samples of its threads, %d before all 16 workers were pinned, %d with all 16 on their own processors"
      % (len(samples), before, full))
if pinnedTo is not None:
    print("pinned: workers on processors %s" % sorted(pinnedTo.values()))
if full < 2:
    failures.append("pinned: %d samples with 16 workers each on its own processor of 32-47, not 2 or more" % full)

for failure in failures:
    print("FAIL: %d processors: %s" % (size, failure))
sys.exit(1 if failures else 0)
EOF
}

# The host's seconds between two markers of the console log $1.
between() { awk -v from="$(qemuHostSeconds "$1" "$2")" -v to="$(qemuHostSeconds "$1" "$3")" 'BEGIN {printf "%.1f", to - from}'; }

for size in "${sizes[@]}"; do
  log=$work/console-$size.log
  started=$(date +%s.%N)
  qemuBoot "$image" "$size" "$log" 3000 2048
  rc=$?
  wall=$(awk "BEGIN {printf \"%.1f\", $(date +%s.%N) - $started}")
  echo "=== $size processors: qemu ended with $rc after $wall s on the host"
  if grep -q '^@@zrt-done@@$' "$log"; then
    echo "host seconds: boot to /init $(qemuHostSeconds "$log" @@zrt-init) (by the machine's clock" \
      "$(qemuBootSeconds "$log")), json run $(between "$log" @@zrt-init "@@zrt-end json ")," \
      "taskset run $(between "$log" "@@zrt-end json " "@@zrt-end pinned ")"
  fi
  if [ "$rc" -ne 0 ]; then
    fail "$size processors: the machine did not run its jobs to the end (rc $rc); its console:"
    tail -40 "$log"
    continue
  fi
  checkMachine "$log" "$size" || fail "$size processors: the checks above"
done

[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }
