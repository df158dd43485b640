#!/usr/bin/env python3
# --each-processor runs every processor's turn at one level, as --stress does:
# no real time in any turn, where real time can be had and its budget would
# cover only the first turns. The program's threads are read from /proc while
# it runs: their CPU time (schedstat, in ns) is summed by the policy each had,
# and what ran real-time must be no more than the main thread's own work
# between views.
# Usage: screening_levels.py ZRTBENCH
import os
import subprocess
import sys
import time

SCHED_FIFO = 1
bench = sys.argv[1]
helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lib", "bench.sh")

try:
    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
    os.sched_setscheduler(0, os.SCHED_OTHER, os.sched_param(0))
except PermissionError:
    print("SKIP: real-time priority is refused here")
    sys.exit(77)


def threadTimes(pid):
    """Each thread's policy and CPU time so far, by thread id."""
    times = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return times
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                cpu = int(f.read().split()[0])
        except OSError:
            continue
        policy = int(stat[stat.rindex(")") + 2:].split()[38])  # field 41
        times[tid] = (policy, cpu)
    return times


cpus = ",".join(map(str, sorted(os.sched_getaffinity(0))[:2]))
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
for attempt in range(100):
    subprocess.run(["bash", helper, "await-turn"], check=True)
    # Three passes a turn: the first turn alone outlasts the real-time budget.
    proc = subprocess.Popen(["taskset", "-c", cpus, bench, "--each-processor", "--passes", "3", "--headless"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    byPolicy = {}
    last = {}
    while proc.poll() is None:
        now = threadTimes(proc.pid)
        for tid, (policy, cpu) in now.items():
            byPolicy[policy] = byPolicy.get(policy, 0) + cpu - last.get(tid, (policy, 0))[1]
        last.update(now)
        time.sleep(0.005)
    out, err = proc.communicate()
    if proc.returncode == 1 and "another benchmark is running" in err:
        continue
    break

print(out, err, sep="")
total = sum(byPolicy.values())
fifo = byPolicy.get(SCHED_FIFO, 0)
print(f"CPU time by policy (ns): {byPolicy}; real-time share {fifo / total if total else 0:.3f}")
failures = []
if proc.returncode != 0:
    failures.append(f"exit {proc.returncode}")
if total < 1e9:
    failures.append(f"only {total} ns of the program's CPU time seen")
elif fifo > 0.05 * total:
    failures.append(f"{fifo / total:.1%} of the CPU time ran real-time: the turns ran at unlike levels")
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
