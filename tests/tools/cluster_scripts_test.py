#!/usr/bin/python3
"""zrtbench-healthcheck and zrtbench-fleet on fixtures the test writes: the
health check's verdict on fresh, stale, running and faulty results, what it
hands scontrol (a stand-in on the PATH that records its arguments) and the
node names it refuses; the fleet's failures, rows and robust slow mark.

Usage: cluster_scripts_test.py SOURCE_DIR
"""

import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import time

source = sys.argv[1]
failures = 0


def check(condition, what):
    global failures
    if not condition:
        print("FAIL: " + what)
        failures += 1


def load(name):
    path = os.path.join(source, "tools", name)
    loader = importlib.machinery.SourceFileLoader(name.replace("-", "_"), path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


healthcheck = load("zrtbench-healthcheck")
fleet = load("zrtbench-fleet")
now = 1798150000


def metrics(age=10, valid=1, running=0, faults=(), machine_checks=(), unfinished=(), mode=None):
    """A metrics file's text; with `mode`, every series labelled with it first, as the program writes them."""
    alone, first = ('{mode="%s"}' % mode, 'mode="%s",' % mode) if mode else ("", "")
    lines = ["# HELP zrtbench_valid x", "# TYPE zrtbench_valid gauge", "zrtbench_valid%s %d" % (alone, valid),
             "zrtbench_running%s %d" % (alone, running),
             "zrtbench_last_result_timestamp_seconds%s %d" % (alone, now - age)]
    lines += ['zrtbench_miscomputation{%scpu="%d",view="%d",row="%d",pass="1"} 1' % ((first,) + f) for f in faults]
    lines += ['zrtbench_unfinished{%scpu="%d",view="%d"} 1' % ((first,) + u) for u in unfinished]
    lines += ['zrtbench_machine_checks_total{%scpu="%d"} %d' % ((first,) + m) for m in machine_checks]
    return "\n".join(lines) + "\n"


# The verdict: (what, metrics text, kind, reason or a part of the why).
week = 7 * 24 * 3600
cases = [
    ("a sound result", metrics(), "sound", "sound result 10 s old"),
    ("a fault", metrics(valid=0, faults=[(5, 7, 212)]), "fault", "zrtbench: processor 5 miscomputed at view 7 row 212"),
    ("two faults: the lowest processor", metrics(valid=0, faults=[(9, 1, 3), (2, 6, 40)]), "fault",
     "zrtbench: processor 2 miscomputed at view 6 row 40"),
    ("a fault while the screen runs", metrics(valid=0, running=1, faults=[(1, 7, 0)]), "fault",
     "zrtbench: processor 1 miscomputed at view 7 row 0"),
    ("invalid without a place", metrics(valid=0), "fault", "zrtbench: a run miscomputed"),
    ("a worker that never finished", metrics(valid=0, unfinished=[(6, 3)]), "fault", "zrtbench: processor 6 did not finish view 3"),
    ("a machine check", metrics(machine_checks=[(3, 2)]), "fault", "zrtbench: processor 3 machine check"),
    ("machine checks on two: the lowest processor, past one at 0",
     metrics(valid=0, machine_checks=[(0, 0), (12, 1), (4, 1)]), "fault", "zrtbench: processor 4 machine check"),
    ("machine-check counts all 0", metrics(machine_checks=[(0, 0), (1, 0)]), "sound", "sound result"),
    ("a miscomputation before a machine check", metrics(valid=0, faults=[(5, 7, 212)], machine_checks=[(2, 1)]),
     "fault", "zrtbench: processor 5 miscomputed at view 7 row 212"),
    ("a stale fault", metrics(age=week + 1, valid=0, faults=[(5, 7, 212)]), "none", "beyond 604800 s"),
    ("a screen still running", metrics(running=1), "none", "still running"),
    ("no zrtbench result", "node_load1 0.5\n", "none", "no zrtbench result"),
    ("a sound result by mode", metrics(mode="stress"), "sound", "sound result 10 s old"),
    ("a fault by mode", metrics(valid=0, faults=[(5, 7, 212)], mode="each_processor"), "fault",
     "zrtbench: processor 5 miscomputed at view 7 row 212"),
    ("a machine check by mode", metrics(valid=0, machine_checks=[(3, 1)], mode="each_processor_stress"), "fault",
     "zrtbench: processor 3 machine check"),
    ("a running screen by mode", metrics(running=1, mode="stress"), "none", "still running"),
    ("the machine stopped in a turn", metrics(valid=0, mode="each_processor_stress")
     + 'zrtbench_machine_stops_total{mode="each_processor_stress",cpu="7"} 1\n', "fault",
     "zrtbench: processor 7 stopped the machine during its turn"),
    ("an empty file", "", "none", "no zrtbench result"),
]
for what, text, kind, reason in cases:
    got_kind, got_reason = healthcheck.verdict(healthcheck.parse_metrics(text), now, week)
    check(got_kind == kind and reason in got_reason, "verdict of %s: %r, %r" % (what, got_kind, got_reason))

# A node's files, one per mode (a nightly --stress, a weekly
# --each-processor): a fault in either drains it, a sound one with a stale
# or missing other is sound, none of them no result naming each.
files = {"sound": metrics(mode="stress"), "stale": metrics(age=week + 1, mode="each_processor"),
         "fault": metrics(valid=0, faults=[(9, 2, 30)], mode="each_processor"), "running": metrics(running=1, mode="stress")}
folder = tempfile.mkdtemp(prefix="zrt-healthcheck-files-")
for name, text in files.items():
    with open(os.path.join(folder, name + ".prom"), "w") as out:
        out.write(text)
for names, kind, reason in [(["sound", "fault"], "fault", "processor 9 miscomputed at view 2 row 30"),
                            (["fault", "sound"], "fault", "processor 9 miscomputed"),
                            (["stale", "sound"], "sound", "sound result"),
                            (["missing", "sound"], "sound", "sound result"),
                            (["stale", "running"], "none", "stale.prom: the result is"),
                            (["missing", "running"], "none", "no file %s; " % os.path.join(folder, "missing.prom"))]:
    verdicts = [healthcheck.file_verdict(os.path.join(folder, n + ".prom"), now, week) for n in names]
    got_kind, got_reason = healthcheck.combined(verdicts)
    check(got_kind == kind and reason in got_reason, "files %r: %r, %r" % (names, got_kind, got_reason))
subprocess.run(["rm", "-rf", folder])

# The whole check against a stand-in scontrol that shows the node as the
# case says and records each call's arguments, one per line.
work = tempfile.mkdtemp(prefix="zrt-healthcheck-")
calls = os.path.join(work, "calls")
with open(os.path.join(work, "scontrol"), "w") as fake:
    fake.write('#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done >>"$FAKE_CALLS"; echo === >>"$FAKE_CALLS"\n'
               'if [ "$1" = show ]; then\n'
               '  echo "NodeName=$3 Arch=x86_64 CPUTot=2 State=$FAKE_STATE Partitions=screen CfgTRES=cpu=2,mem=1M'
               '${FAKE_REASON:+ Reason=$FAKE_REASON [root@2026-12-25T00:08:38]}"\nfi\n')
os.chmod(os.path.join(work, "scontrol"), 0o755)
prom = os.path.join(work, "zrtbench.prom")


def run_check(node, state, reason, text, *options, other=None):
    """The health check on `text` in one file (none where None) and, with
    `other`, a second file's text after it."""
    if os.path.exists(calls):
        os.remove(calls)
    if text is None:
        if os.path.exists(prom):
            os.remove(prom)
    else:
        with open(prom, "w") as out:
            out.write(text.replace("%d" % (now - 10), "%d" % (int(time.time()) - 10)))
    env = dict(os.environ, PATH=work + ":" + os.environ["PATH"], FAKE_CALLS=calls, FAKE_STATE=state,
               FAKE_REASON=reason, SLURMD_NODENAME=node)
    second = []
    if other is not None:
        with open(prom + ".2.prom", "w") as out:
            out.write(other.replace("%d" % (now - 10), "%d" % (int(time.time()) - 10)))
        second = ["--metrics", prom + ".2.prom"]
    done = subprocess.run([sys.executable, os.path.join(source, "tools", "zrtbench-healthcheck"), "--metrics", prom]
                          + second + list(options), env=env, capture_output=True, text=True)
    made = open(calls).read().split("===\n")[:-1] if os.path.exists(calls) else []
    return done.returncode, [call.splitlines() for call in made], done.stderr


fault = metrics(valid=0, faults=[(5, 7, 212)])
drain = ["update", "NodeName=n1", "State=DRAIN", "Reason=zrtbench: processor 5 miscomputed at view 7 row 212"]
show = ["show", "node", "n1", "--oneliner"]
# (what, node, state, reason, metrics or None, options, exit code, the calls)
runs = [
    ("an idle node that miscomputed", "n1", "IDLE", "", fault, [], 3, [show, drain]),
    ("drained by hand", "n1", "IDLE+DRAIN", "memory test by hand", fault, [], 3, [show]),
    ("drained by us already", "n1", "IDLE+DRAIN", "zrtbench: processor 5 miscomputed at view 7 row 212", fault, [], 3,
     [show]),
    ("drained by us for an older fault", "n1", "IDLE+DRAIN", "zrtbench: processor 1 miscomputed at view 2 row 3", fault,
     [], 3, [show, drain]),
    ("a dry run", "n1", "IDLE", "", fault, ["--dry-run"], 3, [show]),
    ("sound, drained by us, not asked to undrain", "n1", "IDLE+DRAIN", "zrtbench: processor 5 miscomputed at view 7 row 212",
     metrics(), [], 0, [show]),
    ("sound, drained by us, --undrain", "n1", "IDLE+DRAIN", "zrtbench: processor 5 miscomputed at view 7 row 212",
     metrics(), ["--undrain"], 0, [show, ["update", "NodeName=n1", "State=RESUME"]]),
    ("sound, drained by hand, --undrain", "n1", "IDLE+DRAIN", "memory test by hand", metrics(), ["--undrain"], 0, [show]),
    ("no file", "n1", "IDLE", "", None, [], 0, []),
    ("a name with a shell's characters", "n1;touch x", "IDLE", "", fault, [], 1, []),
    ("a name with a space", "n1 n2", "IDLE", "", fault, [], 1, []),
    ("an option as a name", "--all", "IDLE", "", fault, [], 1, []),
]
two = ["a sound --stress file, then a faulty --each-processor one", "n1", "IDLE", "", metrics(mode="stress"), [], 3,
       [show, drain]]
for what, node, state, reason, text, options, code, want in runs + [two]:
    other = metrics(valid=0, faults=[(5, 7, 212)], mode="each_processor") if what == two[0] else None
    got_code, got_calls, err = run_check(node, state, reason, text, *options, other=other)
    check(got_code == code, "%s: exit code %d, not %d (%s)" % (what, got_code, code, err.strip()))
    check(got_calls == want, "%s: scontrol calls %r, not %r" % (what, got_calls, want))
    check(err.startswith("zrtbench-healthcheck: ") and err.count("\n") == 1, "%s: not one line on stderr: %r" % (what, err))

# The fleet: the failures of each mode's JSON, the row of a node without a
# result, and the slow mark (median and scaled MAD, at least 5 % below).
each = {"mode": "each_processor", "valid": False, "logical_processors": 3, "processors": [
    {"processor": 0, "speed": 1000.0, "ratio": 1.0, "valid": True},
    {"processor": 4, "speed": 900.0, "ratio": 0.9, "valid": False, "failed_view": 7, "failed_row": 0, "failed_processor": 4,
     "failed_pass": 1},
    {"processor": 8, "speed": 950.0, "ratio": 0.95, "valid": True}]}
row = fleet.row_of("n7", {"result": each, "exit": 3})
check(row["failures"] == [{"processor": 4, "view": 7, "row": 0, "pass": 1, "hung": False}],
      "each processor's failures: %r" % row["failures"])
check(row["speed"] == 950.0 and row["slowest_ratio"] == 0.9 and row["processors"] == 3, "each processor's row: %r" % row)
runs_json = {"speed": 2000.0, "valid": False, "logical_processors": 2, "runs": [
    {"valid": True}, {"valid": False, "failed_processor": 1, "failed_view": 6, "failed_row": 17, "failed_pass": 3}]}
check(fleet.failures_of(runs_json) == [{"processor": 1, "view": 6, "row": 17, "pass": 3, "hung": False}], "runs' failures")
hung_json = {"speed": 0.0, "valid": False, "failed_view": 3, "failed_pass": 1, "unfinished_view": 3,
             "unfinished_workers": 2, "unfinished_processors": [5, 9]}
hung = fleet.failures_of(hung_json)
check([f["processor"] for f in hung] == [5, 9] and all(f["hung"] and f["view"] == 3 for f in hung), "hung: %r" % hung)
check(fleet.failure_text(hung[0]) == "processor 5 view 3 did not finish", fleet.failure_text(hung[0]))
check(fleet.failures_of({"speed": 1.0, "valid": True}) == [], "a sound run has failures")
# The long screen's turns: no ratio of their own, a turn without a speed.
screen_json = {"mode": "each_processor_stress", "valid": False, "logical_processors": 2, "turns": [
    {"cycle": 1, "processor": 0, "speed": 1000.0, "valid": True},
    {"cycle": 1, "processor": 1, "speed": None, "valid": False, "failed_view": 7, "failed_row": 0},
    {"cycle": 2, "processor": 0, "speed": 800.0, "valid": True}]}
row = fleet.row_of("n8", {"result": screen_json, "exit": 3})
check(row["speed"] == 900.0 and row["slowest_ratio"] == 0.8, "the long screen's row: %r" % row)
check(row["failures"] == [{"processor": 1, "view": 7, "row": 0, "pass": None, "hung": False}],
      "the long screen's failures: %r" % row["failures"])
row = fleet.row_of("n7", {"result": each, "exit": 3})
missing = fleet.row_of("n9", {"error": "srun: error: Unable to allocate resources"})
text = fleet.table_text([row, missing])
check("no result (srun: error: Unable to allocate resources)" in text and "processor 4 view 7 row 0" in text, text)


def slow_of(speeds):
    rows = [{"node": "n%d" % i, "speed": s, "slow": False} for i, s in enumerate(speeds)]
    fleet.mark_slow(rows)
    return [row["node"] for row in rows if row["slow"]]


for speeds, want in [([100, 101, 99, 100, 80], ["n4"]), ([100, 100, 100, 96], []), ([100, 100, 100, 94], ["n3"]),
                     ([100, 130, 70, 100, 100, 90], ["n2"]), ([100, 50], []), ([100, None, 100, 50], ["n3"])]:
    check(slow_of(speeds) == want, "slow of %r: %r, not %r" % (speeds, slow_of(speeds), want))

subprocess.run(["rm", "-rf", work])
if failures == 0:
    print("passed: the health check's verdicts and calls, the fleet's rows and slow mark")
sys.exit(1 if failures else 0)
