#!/usr/bin/python3
"""zrtbench-fleet on fixtures the test writes: the fleet's failures, rows
and robust slow mark.

Usage: cluster_scripts_test.py SOURCE_DIR
"""

import importlib.machinery
import importlib.util
import os
import sys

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


fleet = load("zrtbench-fleet")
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

if failures == 0:
    print("passed: the fleet's rows and slow mark")
sys.exit(1 if failures else 0)
