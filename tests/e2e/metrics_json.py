#!/usr/bin/env python3
"""--metrics against --json of the same run, for every mode of the real
program on two processors: the mode label on every series and the JSON's mode,
the workers, the whole runs, the turns, the time, the speed and the verdict
the metrics give are those the JSON reports (the long screen's counting every
turn, not each processor's last); and the metrics each mode writes are those
the man page's table of metrics says it writes.

Usage: metrics_json.py ZRTBENCH MAN_PAGE
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

ZRTBENCH, MAN_PAGE = sys.argv[1], sys.argv[2]
PROCESSORS = sorted(os.sched_getaffinity(0))[:2]
SAMPLE = re.compile(r'^(zrtbench_[a-z_]+)\{mode="([a-z_]+)"(?:,([^}]*))?\} (\S+)$')


def run_with_metrics(args, folder):
    """The JSON and the metrics of one run: ({name or name{labels}: value}, mode labels seen)."""
    path = os.path.join(folder, "zrtbench.prom")
    if os.path.exists(path):
        os.remove(path)
    done = subprocess.run(["taskset", "-c", ",".join(map(str, PROCESSORS)), ZRTBENCH, "--headless", "--json",
                           "--metrics", path] + args, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise AssertionError("%s: exit %d: %s" % (" ".join(args), done.returncode, done.stderr))
    samples, modes = {}, set()
    with open(path) as metrics:
        for line in metrics:
            if line.startswith("#"):
                continue
            match = SAMPLE.match(line.rstrip("\n"))
            if not match:
                raise AssertionError("%s: a sample without its mode label first: %r" % (" ".join(args), line))
            name, mode, labels, value = match.groups()
            modes.add(mode)
            samples[name + ("{%s}" % labels if labels else "")] = float(value)
    return json.loads(done.stdout), samples, modes


# Each mode: its options, and from its JSON the figures the metrics must give:
# whole runs, turns (None: no such metric), the fewest workers, seconds, speed.
MODES = [
    ("run", ["--threads", "2"],
     lambda d: (1, None, d["workers"], d["elapsed_ms"] / 1000, d["speed"])),
    ("runs", ["--runs", "2"],
     lambda d: (len(d["runs"]), None, min(r["workers"] for r in d["runs"]),
                sum(r["elapsed_ms"] for r in d["runs"]) / 1000, d["speed"])),
    ("stress", ["--stress", "4s"],
     lambda d: (d["runs"], None, d["workers"], d["seconds"], d["run_speeds"][-1]["speed"] if d["runs"] else 0)),
    ("each_processor", ["--each-processor", "--passes", "1"],
     lambda d: (len(d["processors"]), len(d["processors"]), 1 if d["complete"] else 0,
                sum(p["elapsed_ms"] for p in d["processors"]) / 1000, max(p["speed"] for p in d["processors"]))),
    ("each_processor_stress", ["--each-processor", "--stress", "1s", "--cycles", "2", "--passes", "1"],
     lambda d: (d["runs"], d["turns_run"], 1 if d["complete"] else 0, d["seconds"], None)),
]


def man_table():
    """{mode: {metric: mark}} from the man page's table of which mode writes which."""
    with open(MAN_PAGE, encoding="utf-8") as page:
        text = page.read()
    table = text[text.index("Which mode writes which"):]
    rows = table[table.index(".TS\n"):table.index(".TE\n")].split("\n")
    columns = rows[2].split("\t")[1:]
    short = {"each": "each_processor", "long": "each_processor_stress"}
    marks = {short.get(c, c): {} for c in columns}
    for row in rows[4:]:
        cells = row.split("\t")
        if len(cells) != len(columns) + 1:
            continue
        for name in cells[0].split(", "):
            for column, mark in zip(columns, cells[1:]):
                marks[short.get(column, column)]["zrtbench_" + name] = mark.replace("\\-", "-")
    return marks


class MetricsAgainstJson(unittest.TestCase):
    def test_every_mode(self):
        documented = man_table()
        self.assertEqual(set(documented), {mode for mode, _, _ in MODES})
        with tempfile.TemporaryDirectory(prefix="zrt-metrics-json-") as folder:
            for mode, args, figures in MODES:
                with self.subTest(mode=mode):
                    result, got, modes = run_with_metrics(args, folder)
                    self.assertEqual(result["mode"], mode)
                    self.assertEqual(modes, {mode}, "every series labelled with the JSON's mode")
                    runs, turns, workers, seconds, speed = figures(result)
                    print("%s: runs %s, turns %s, workers %s, %.3f s" % (mode, runs, turns, workers, seconds))
                    self.assertEqual(got["zrtbench_runs_total"], runs)
                    if turns is None:
                        self.assertNotIn("zrtbench_turns_total", got)
                    else:
                        self.assertEqual(got["zrtbench_turns_total"], turns)
                    self.assertEqual(got["zrtbench_workers_started"], workers)
                    self.assertAlmostEqual(got["zrtbench_elapsed_seconds"], seconds, delta=0.002)
                    if speed is not None:
                        self.assertAlmostEqual(got['zrtbench_speed_iterations_per_second{engine="%s"}' % result["engine"]],
                                               speed * 1e6, delta=1000)
                    self.assertEqual(got["zrtbench_valid"], 1 if result["valid"] else 0)
                    self.assertEqual(got["zrtbench_running"], 0)
                    self.assertEqual(got["zrtbench_logical_processors"], result["logical_processors"])
                    self.assertEqual(got.get(next(k for k in got if k.startswith("zrtbench_info{"))), 1)
                    # What it wrote is what the man page's table says: every
                    # "x" of its column, and nothing the table gives it no mark.
                    names = {key.split("{")[0] for key in got}
                    marks = documented[mode]
                    self.assertEqual(names - {n for n, m in marks.items() if m != "-"}, set(), "written, not documented")
                    self.assertEqual({n for n, m in marks.items() if m == "x"} - names, set(), "documented, not written")
                    if mode == "each_processor_stress":
                        # Every turn counted: two cycles over both processors.
                        self.assertEqual(turns, 2 * len(PROCESSORS))
                        self.assertEqual(runs, sum(t["runs"] for t in result["turns"]))
                        for processor in PROCESSORS:
                            own = [t for t in result["turns"] if t["processor"] == processor]
                            self.assertEqual(len(own), 2)
                            self.assertEqual(got['zrtbench_cpu_valid{cpu="%d"}' % processor], 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
