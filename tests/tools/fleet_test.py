#!/usr/bin/python3
"""zrtbench-fleet without a cluster: each mode's result read by its shape
(the real program's JSON of every mode, sound and miscomputing), hostile
answers that only make their own node's row "no result (why)", results
folders with files that are not results, the exit codes, and submit, report
and the one-shot form through a stand-in Slurm (tests/tools/fake_slurm.py)
whose jobs run at once on this machine.

Usage: fleet_test.py SOURCE_DIR
"""

from __future__ import annotations

import importlib.machinery
import importlib.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

source = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
here = os.path.join(source, "tests", "tools")
fleet_path = os.path.join(source, "tools", "zrtbench-fleet")
loader = importlib.machinery.SourceFileLoader("zrtbench_fleet", fleet_path)
fleet = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
loader.exec_module(fleet)


def fixture(name: str) -> bytes:
    with open(os.path.join(here, "fleet", name + ".json"), "rb") as f:
        return f.read()


def with_speed(text: bytes) -> bytes:
    """The plain run's JSON with its speed written as `text`."""
    return re.sub(rb'"speed": [0-9.]+', b'"speed": ' + text, fixture("plain"), count=1)


def row_from(output: bytes, errors: bytes = b"", code: int = 0) -> dict:
    result, why = fleet.answer_of(output, False, errors, code)
    return fleet.row_of("n1", result, why)


class ModeShapes(unittest.TestCase):
    """Every mode's JSON as the program prints it (captured from real runs of
    the sound and the miscomputing build on processors 3 and 4)."""

    def test_every_mode(self) -> None:
        # (fixture, mode, speed, slowest ratio, failures as (processor, view, row))
        cases = [
            ("plain", "run", 4501.682, None, []),
            ("threads", "run", 2295.919, None, []),
            ("runs", "runs", 4577.421, None, []),
            ("stress", "stress", 4578.002, None, []),
            ("each_processor", "each_processor", 2346.808, 0.998, []),
            ("long_screen", "each_processor_stress", 2339.4245, 0.998, []),
            ("plain_miscomputed", "run", 4628.743, None, [(4, 7, 1)]),
            ("runs_miscomputed", "runs", 4271.322, None, [(4, 7, 1)]),
            ("stress_miscomputed", "stress", None, None, [(4, 7, 1)]),
            ("each_processor_miscomputed", "each_processor", 1982.287, 0.689, [(4, 7, 0)]),
            ("long_screen_miscomputed", "each_processor_stress", 2340.062, 1.0, [(4, 7, 0)]),
        ]
        for name, mode, speed, ratio, failures in cases:
            with self.subTest(name):
                row = row_from(fixture(name))
                self.assertTrue(row["result"], row["error"])
                self.assertEqual(row["mode"], mode)
                self.assertAlmostEqual(row["speed"], speed, places=6) if speed else self.assertIsNone(row["speed"])
                self.assertEqual(row["slowest_ratio"], ratio)
                self.assertEqual([(f["processor"], f["view"], f["row"]) for f in row["failures"]], failures)
                self.assertEqual(row["valid"], not failures)

    def test_extra_fields_and_a_mode_field_on_a_plain_run(self) -> None:
        for name, mode in (("plain", "run"), ("runs", "runs")):
            result = json.loads(fixture(name))
            result.update(mode=mode, engine="avx2", packages=1)
            with self.subTest(name):
                row = row_from(json.dumps(result).encode())
                self.assertTrue(row["result"], row["error"])
                self.assertEqual(row["mode"], mode)

    def test_hung_workers_a_stopped_machine_a_machine_check_and_an_interrupted_screen(self) -> None:
        hung = json.loads(fixture("plain"))
        hung.update(valid=False, failed_view=3, failed_pass=1, unfinished_view=3, unfinished_workers=2,
                    unfinished_processors=[5, 9])
        row = row_from(json.dumps(hung).encode())
        self.assertEqual([fleet.failure_text(f) for f in row["failures"]],
                         ["processor 5 view 3 did not finish", "processor 9 view 3 did not finish"])
        # A long screen resumed after the machine stopped in processor 1's turn.
        crashed = json.loads(fixture("long_screen"))
        stop = {"cycle": 1, "position": 1, "processor": 1, "valid": False, "machine_stopped": True}
        crashed.update(valid=False, turns=crashed["turns"] + [stop], failures=[stop],
                       stopped=[{"processor": 1, "cycle": 1, "stops": 1, "passed_after": 0}])
        row = row_from(json.dumps(crashed).encode())
        self.assertEqual([fleet.failure_text(f) for f in row["failures"]],
                         ["processor 1 stopped the machine (a crash, hang or reset in its turn)"])
        self.assertEqual(row["speed"], fleet.row_of("n1", json.loads(fixture("long_screen")))["speed"])
        checked = json.loads(fixture("long_screen"))
        checked["turns"][1].update(valid=False, mce=2)
        checked.update(valid=False, failures=[checked["turns"][1]])
        self.assertEqual([fleet.failure_text(f) for f in row_from(json.dumps(checked).encode())["failures"]],
                         ["processor 4 machine check"])
        stopped = json.loads(fixture("long_screen"))
        stopped.update(interrupted=True, ended_by="SIGTERM")
        row = row_from(json.dumps(stopped).encode())
        self.assertEqual(row["ended_by"], "SIGTERM")
        self.assertIn("OK  (ended by SIGTERM)", fleet.table_text([row]))

    def test_a_field_of_the_wrong_kind(self) -> None:
        # (fixture, change, a part of the why)
        cases = [
            ("stress", {"runs": [1, 2]}, "runs is not a count"),
            ("each_processor", {"processors": [1, 2]}, "processors[0] is not an object"),
            ("long_screen", {"failures": [{"processor": "x"}]}, "failures[0]'s processor is not a count"),
            ("plain", {"speed": "fast"}, "speed is not a number"),
            ("plain", {"valid": 1}, "valid is not true or false"),
            ("plain", {"logical_processors": -2}, "logical_processors is not a count"),
            ("runs", {"runs": [{"speed": 1.0}]}, "runs[0] has no valid"),
            ("plain", {"mode": "burn_in"}, "a mode this zrtbench-fleet does not read (burn_in)"),
            ("plain", {"unfinished_processors": ["a"]}, "unfinished_processors is not a list"),
        ]
        for name, change, why in cases:
            result = json.loads(fixture(name))
            result.update(change)
            with self.subTest(name=name, change=change):
                row = row_from(json.dumps(result).encode())
                self.assertFalse(row["result"])
                self.assertIn(why, row["error"])


class SlowMark(unittest.TestCase):
    def test_median_and_scaled_mad_at_least_5_percent_below(self) -> None:
        for speeds, want in [([100, 101, 99, 100, 80], ["n4"]), ([100, 100, 100, 96], []), ([100, 100, 100, 94], ["n3"]),
                             ([100, 130, 70, 100, 100, 90], ["n2"]), ([100, 50], []), ([100, None, 100, 50], ["n3"])]:
            rows = [{"node": "n%d" % i, "speed": s, "slow": False} for i, s in enumerate(speeds)]
            fleet.mark_slow(rows)
            self.assertEqual([row["node"] for row in rows if row["slow"]], want, speeds)


class HostileAnswers(unittest.TestCase):
    """What a broken or taken-over node prints: only its own row, "no result (why)"."""

    def test_answers(self) -> None:
        deep = b"[" * 100000 + b"]" * 100000
        # (what, stdout, stderr, a part of the row's why)
        cases = [
            ("another shape", b'{"valid": true, "processors": [1, 2]}', b"", "the run result has no speed"),
            ("a list", b"[1, 2]", b"", "not a JSON object"),
            ("NaN", with_speed(b"NaN"), b"", "NaN is not a JSON number"),
            ("Infinity", with_speed(b"-Infinity"), b"",
             "-Infinity is not a JSON number"),
            ("beyond a double", with_speed(b"1e999"), b"", "out of range"),
            ("nested without end", deep, b"", "not JSON"),
            ("not UTF-8, the real error on stderr", b"", b"srun: error: \xff\xfe node n1 is down\n",
             "srun: error: \ufffd\ufffd node n1 is down"),
            ("escape codes", b"", b"\x1b[2J\x1b[31mred\x07\n", "\\x1b[2J\\x1b[31mred\\x07"),
            ("nothing", b"", b"", "no output (exit 0)"),
        ]
        for what, output, errors, why in cases:
            with self.subTest(what):
                row = row_from(output, errors)
                self.assertFalse(row["result"])
                self.assertIn(why, row["error"])
                text = fleet.table_text([row, row_from(fixture("plain"))])
                self.assertFalse(any(ord(c) < 32 and c != "\n" or 0x7f <= ord(c) < 0xa0 for c in text), repr(text))
                self.assertIn("OK", text)
                json.loads(fleet.table_json([row], [], None), parse_constant=fleet.refuse_constant)

    def test_output_beyond_the_cap(self) -> None:
        result, why = fleet.answer_of(b"", True, b"", None)
        self.assertIsNone(result)
        self.assertIn("more than 64 MB of output", why)

    def test_exit_codes(self) -> None:
        sound, bad = row_from(fixture("plain")), row_from(fixture("each_processor_miscomputed"))
        missing = fleet.row_of("n3", None, "job 7 pending: Resources")
        for rows, code in (([sound, sound], 0), ([sound, missing], 4), ([missing, missing], 4),
                           ([sound, bad, missing], 3), ([bad], 3)):
            self.assertEqual(fleet.exit_code_of(rows), code, [r["node"] for r in rows])


class FakeCluster(unittest.TestCase):
    """submit, report and the one-shot form against the stand-in Slurm."""

    def setUp(self) -> None:
        self.work = tempfile.mkdtemp(prefix="zrt-fleet-test-")
        self.state = os.path.join(self.work, "slurm")
        os.makedirs(os.path.join(self.state, "jobs"))
        os.makedirs(os.path.join(self.state, "answers"))
        bin_dir = os.path.join(self.work, "bin")
        os.mkdir(bin_dir)
        for command in ("sbatch", "srun", "squeue", "scancel", "sinfo", "scontrol", "sacct", "zrtbench"):
            os.symlink(os.path.join(here, "fake_slurm.py"), os.path.join(bin_dir, command))
        self.env = dict(os.environ, FAKE_SLURM=self.state, PATH=bin_dir + ":" + os.environ["PATH"])
        self.nodes("n1 idle screen", "n2 idle screen", "n3 idle screen", "n1 idle batch", "n4 drain screen")
        self.results = os.path.join(self.work, "results")

    def tearDown(self) -> None:
        # Whatever a test left running is ended by its process group.
        for job in os.listdir(os.path.join(self.state, "jobs")):
            if job.endswith(".tmp"):
                continue
            with open(os.path.join(self.state, "jobs", job)) as f:
                pid = json.load(f)["pid"]
            if pid:
                try:
                    os.killpg(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        shutil.rmtree(self.work)

    def nodes(self, *lines: str) -> None:
        with open(os.path.join(self.state, "nodes"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def answer(self, node: str, out: bytes = None, err: bytes = None, do: str = None) -> None:
        base = os.path.join(self.state, "answers", node)
        for suffix, data in ((".out", out), (".err", err), (".do", do.encode() if do else None)):
            if data is not None:
                with open(base + suffix, "wb") as f:
                    f.write(data)

    def fleet(self, *args: str, timeout: float = 60) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, fleet_path] + list(args), env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def calls(self, command: str) -> list:
        path = os.path.join(self.state, "calls")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            calls = [json.loads(line) for line in f]
        return [call[1:] for call in calls if call[0] == command]

    def jobs(self) -> dict:
        jobs = {}
        for job in os.listdir(os.path.join(self.state, "jobs")):
            if not job.endswith(".tmp"):
                with open(os.path.join(self.state, "jobs", job)) as f:
                    jobs[job] = json.load(f)
        return jobs

    def submission(self, folder: str) -> dict:
        with open(os.path.join(folder, "fleet.json")) as f:
            return json.load(f)

    def wait_ended(self, seconds: float = 30) -> None:
        deadline = time.monotonic() + seconds
        while any(job["state"] == "RUNNING" for job in self.jobs().values()) and time.monotonic() < deadline:
            time.sleep(0.1)

    def report_json(self) -> tuple[int, dict]:
        done = self.fleet("report", self.results, "--json")
        return done.returncode, {row["node"]: row for row in json.loads(done.stdout)["nodes"]}

    def test_submit_then_report_from_the_files(self) -> None:
        self.answer("n1", out=fixture("each_processor"))
        self.answer("n2", out=fixture("each_processor_miscomputed"))
        self.answer("n3", out=b'{"valid": true, "processors": [1, 2]}')
        done = self.fleet("submit", "-p", "screen", "--results", self.results, "--account", "ops", "--time", "10")
        self.assertEqual(done.returncode, 0, done.stderr)
        # One job a node, in the partition asked for, with the site's options.
        sbatch = self.calls("sbatch")
        self.assertEqual([call[-2] for call in sbatch], ["--nodelist=n1", "--nodelist=n2", "--nodelist=n3",
                                                         "--nodelist=n4"])
        for call in sbatch:
            self.assertTrue({"--partition=screen", "--account=ops", "--time=10", "--exclusive"} <= set(call), call)
        self.wait_ended()
        code, rows = self.report_json()
        self.assertEqual(code, 3)
        self.assertTrue(rows["n1"]["valid"] and rows["n1"]["failures"] == [])
        self.assertEqual(rows["n2"]["failures"][0]["processor"], 4)
        self.assertIn("the run result has no speed", rows["n3"]["error"])
        self.assertEqual(rows["n4"]["job_id"], "103")
        # The same table again, and the node's record holds its name, job and times.
        first = self.fleet("report", self.results).stdout
        self.assertEqual(first, self.fleet("report", self.results).stdout)
        with open(os.path.join(self.results, "nodes", "n1.json")) as f:
            record = json.load(f)
        self.assertEqual((record["node"], record["job_id"]), ("n1", "100"))
        self.assertLessEqual(record["started"], record["ended"])
        self.assertEqual(record["screen"]["mode"], "each_processor")

    def test_one_job_step_for_several_nodes(self) -> None:
        for node in ("n1", "n2", "n3"):
            self.answer(node, out=fixture("plain"))
        done = self.fleet("submit", "-w", "n[1-3]", "--results", self.results, "--nodes-per-job", "2", "--", "--threads", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([(c[-3], c[-2]) for c in self.calls("sbatch")],
                         [("--nodes=2", "--nodelist=n1,n2"), ("--nodes=1", "--nodelist=n3")])
        self.wait_ended()
        code, rows = self.report_json()
        self.assertEqual((code, [rows[n]["job_id"] for n in ("n1", "n2", "n3")]), (0, ["100", "100", "101"]))
        with open(os.path.join(self.results, "job.sh")) as f:
            script = f.read()
        self.assertIn("srun --no-kill --ntasks-per-node=1", script)
        self.assertIn("-- --threads 2", script)

    def test_nodes_named_once(self) -> None:
        # n1 is in two partitions: -N 2 is n1 and n2, not n1 twice; the drained n4 is never taken.
        for count, want in (("2", ["n1", "n2"]), ("9", ["n1", "n2", "n3"])):
            with self.subTest(count):
                shutil.rmtree(self.results, ignore_errors=True)
                done = self.fleet("submit", "-N", count, "--results", self.results)
                self.assertEqual(done.returncode, 0, done.stderr)
                submission = self.submission(self.results)
                self.assertEqual(list(submission["nodes"]), want)
        done = self.fleet("submit", "-w", "n[1-3],n1", "--exclude", "n2", "--results", self.results + "2")
        self.assertEqual(list(self.submission(self.results + "2")["nodes"]), ["n1", "n3"])

    def test_what_the_results_folder_holds(self) -> None:
        for node in ("n1", "n2", "n3"):
            self.answer(node, out=fixture("plain"))
        self.assertEqual(self.fleet("submit", "-w", "n[1-3]", "--results", self.results).returncode, 0)
        self.wait_ended()
        nodes = os.path.join(self.results, "nodes")
        # n1: a file that is not a result; n2: a link to a device; n3's result
        # moved to a temporary name, as a write cut short would leave it.
        with open(os.path.join(nodes, "n1.json"), "w") as f:
            f.write("garbage")
        os.unlink(os.path.join(nodes, "n2.json"))
        os.symlink("/dev/zero", os.path.join(nodes, "n2.json"))
        os.rename(os.path.join(nodes, "n3.json"), os.path.join(nodes, ".n3.json.77.tmp"))
        code, rows = self.report_json()
        self.assertEqual(code, 4)
        self.assertIn("not a result (not JSON)", rows["n1"]["error"])
        self.assertIn("refused", rows["n2"]["error"])
        self.assertIn("the job ended without a result (job 102 COMPLETED)", rows["n3"]["error"])
        # A result of an earlier job on the node is not this screen's.
        with open(os.path.join(nodes, ".n3.json.77.tmp")) as f:
            record = json.load(f)
        record["job_id"] = "99"
        with open(os.path.join(nodes, "n3.json"), "w") as f:
            json.dump(record, f)
        self.assertIn("of job 99, not 102", self.report_json()[1]["n3"]["error"])
        # A folder without a submission, a second submission into one.
        for args, why in ((["report", self.work], "no submission there"),
                          (["report", os.path.join(self.work, "missing")], "no submission there"),
                          (["submit", "-w", "n1", "--results", self.results], "holds a submission already"),
                          (["submit", "-w", "n1", "--results", os.path.join(self.results, "job.sh")], "not a folder")):
            done = self.fleet(*args)
            self.assertEqual(done.returncode, 1, args)
            self.assertIn(why, done.stderr)
            self.assertEqual(done.stderr.count("\n"), 1, done.stderr)

    def test_one_shot_timeout_cancels_and_reports(self) -> None:
        self.answer("n1", out=fixture("each_processor"))
        self.answer("n2", do="hang")
        self.answer("n3", do="endless")
        with open(os.path.join(self.state, "pending"), "w") as f:
            f.write("n4\n")
        start = time.monotonic()
        done = self.fleet("-p", "screen", "--timeout", "4", "--results", self.results)
        took = time.monotonic() - start
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertLess(took, 4 + 20, "beyond --timeout and its grace")
        rows = {line.split()[0]: line for line in done.stdout.splitlines()[1:]}
        self.assertIn("OK", rows["n1"])
        self.assertIn("no result (ended by SIGTERM from Slurm", rows["n2"])
        self.assertIn("no result (more than 64 MB of output)", rows["n3"])
        self.assertIn("no result (job 103 pending: Resources; cancelled at --timeout 4 s)", rows["n4"])
        self.assertEqual(self.calls("scancel"), [["101", "103"]])
        self.assertFalse([job for job in self.jobs().values() if job["state"] in ("RUNNING", "PENDING")])

    def test_an_interrupt_cancels_every_job(self) -> None:
        for node in ("n1", "n2", "n3"):
            self.answer(node, do="hang")
        # (signals sent, the time between them)
        for signals in ([signal.SIGINT], [signal.SIGTERM], [signal.SIGINT, signal.SIGINT]):
            with self.subTest(signals=[s.name for s in signals]):
                shutil.rmtree(self.results, ignore_errors=True)
                process = subprocess.Popen([sys.executable, fleet_path, "-w", "n[1-3]", "--results", self.results],
                                           env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 20
                while not (os.path.exists(os.path.join(self.results, "fleet.json")) and
                           len(self.submission(self.results)["jobs"]) == 3):
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.1)
                for sent in signals:
                    process.send_signal(sent)
                    time.sleep(0.3)
                out, err = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 130, err)
                self.assertNotIn("Traceback", err)
                running = [job for job in self.jobs().values() if job["state"] in ("RUNNING", "PENDING")]
                self.assertEqual(running, [])
                # The jobs' processes are gone before the fleet ends.
                for job in self.jobs().values():
                    with self.assertRaises(ProcessLookupError):
                        os.killpg(job["pid"], 0)
                shutil.rmtree(os.path.join(self.state, "jobs"))
                os.mkdir(os.path.join(self.state, "jobs"))

    def test_timeout_range(self) -> None:
        for value in ("0", "100000000", "x", "-5"):
            with self.subTest(value):
                done = self.fleet("-w", "n1", "--timeout", value)
                self.assertEqual(done.returncode, 2)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(self.calls("sbatch"), [])


if __name__ == "__main__":
    unittest.main(verbosity=1)
