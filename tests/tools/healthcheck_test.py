#!/usr/bin/python3
"""zrtbench-healthcheck on files the test writes: its verdict on fresh,
stale, running and faulty results; what it hands scontrol (a stand-in on the
PATH that records its arguments); and every hostile file a user's job or a
broken node could leave (a link to a device, a FIFO, a huge file or line, a
file of another owner, malformed samples), each a row that must end soon
with one "no result (why)" line and touch no node.

Run as root, as the health check is; as another user the rows that need a
file of another owner are skipped (exit 77).
Usage: healthcheck_test.py SOURCE_DIR
"""

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = sys.argv.pop(1)
TOOL = os.path.join(SOURCE, "tools", "zrtbench-healthcheck")
# Within this, whatever the file holds: far below the 60 s slurmd allows.
LONGEST_SECONDS = 15
AS_ROOT = os.geteuid() == 0
NOBODY = 65534


def load(path):
    loader = importlib.machinery.SourceFileLoader("zrtbench_healthcheck", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    sys.modules[loader.name] = module
    loader.exec_module(module)
    return module


def metrics(when, valid="1", running="0", faults=(), machine_checks=(), unfinished=(), stops=(), mode=None):
    """A result as the program writes it, written at `when`; with `mode`,
    every series labelled with it first."""
    alone, first = ('{mode="%s"}' % mode, 'mode="%s",' % mode) if mode else ("", "")
    lines = ["# HELP zrtbench_valid x", "# TYPE zrtbench_valid gauge", "zrtbench_valid%s %s" % (alone, valid),
             "zrtbench_running%s %s" % (alone, running), "zrtbench_last_result_timestamp_seconds%s %s" % (alone, when)]
    lines += ['zrtbench_miscomputation{%scpu="%s",view="%s",row="%s",pass="1"} 1' % ((first,) + f) for f in faults]
    lines += ['zrtbench_unfinished{%scpu="%s",view="%s"} 1' % ((first,) + u) for u in unfinished]
    lines += ['zrtbench_machine_checks_total{%scpu="%s"} %s' % ((first,) + m) for m in machine_checks]
    lines += ['zrtbench_machine_stops_total{%scpu="%s"} %s' % ((first,) + m) for m in stops]
    return "\n".join(lines) + "\n"


WEEK = 7 * 24 * 3600
NOW = 1798150000


class Verdicts(unittest.TestCase):
    """The verdict of a well-formed file: which fault names the node."""

    def test_verdicts(self):
        check = load(TOOL)
        fresh = NOW - 10
        cases = [
            ("a sound result", metrics(fresh), "sound", "sound result 10 s old"),
            ("a fault", metrics(fresh, "0", faults=[(5, 7, 212)]), "fault",
             "zrtbench: processor 5 miscomputed at view 7 row 212"),
            ("two faults: the lowest processor", metrics(fresh, "0", faults=[(9, 1, 3), (2, 6, 40)]), "fault",
             "zrtbench: processor 2 miscomputed at view 6 row 40"),
            ("a fault while the screen runs", metrics(fresh, "0", "1", faults=[(1, 7, 0)]), "fault",
             "zrtbench: processor 1 miscomputed at view 7 row 0"),
            ("invalid without a place", metrics(fresh, "0"), "fault", "zrtbench: a run miscomputed"),
            ("a worker that never finished", metrics(fresh, "0", unfinished=[(6, 3)]), "fault",
             "zrtbench: processor 6 did not finish view 3"),
            ("a machine check", metrics(fresh, machine_checks=[(3, 2)]), "fault", "zrtbench: processor 3 machine check"),
            ("machine checks on two: the lowest processor, past one at 0",
             metrics(fresh, "0", machine_checks=[(0, 0), (12, 1), (4, 1)]), "fault", "zrtbench: processor 4 machine check"),
            ("machine-check counts all 0", metrics(fresh, machine_checks=[(0, 0), (1, 0)]), "sound", "sound result"),
            ("a miscomputation before a machine check",
             metrics(fresh, "0", faults=[(5, 7, 212)], machine_checks=[(2, 1)]), "fault",
             "zrtbench: processor 5 miscomputed at view 7 row 212"),
            ("a place not known", metrics(fresh, "0", faults=[(-1, 4, -1)]), "fault",
             "zrtbench: processor -1 miscomputed at view 4 row -1"),
            ("a sound result by mode", metrics(fresh, mode="stress"), "sound", "sound result 10 s old"),
            ("a fault by mode", metrics(fresh, "0", faults=[(5, 7, 212)], mode="each_processor"), "fault",
             "zrtbench: processor 5 miscomputed at view 7 row 212"),
            ("a machine check by mode", metrics(fresh, "0", machine_checks=[(3, 1)], mode="each_processor_stress"),
             "fault", "zrtbench: processor 3 machine check"),
            ("a running screen by mode", metrics(fresh, running="1", mode="stress"), "none", "still running"),
            ("the machine stopped in a turn", metrics(fresh, "0", stops=[(7, 1)], mode="each_processor_stress"),
             "fault", "zrtbench: processor 7 stopped the machine during its turn"),
            ("stops on two: the lowest processor", metrics(fresh, "0", stops=[(9, 1), (7, 2), (1, 0)]), "fault",
             "zrtbench: processor 7 stopped the machine during its turn"),
            ("two modes' results in one file", metrics(fresh, mode="stress") + metrics(fresh, mode="each_processor"),
             "none", "two results in one file"),
            ("a stale fault", metrics(NOW - WEEK - 1, "0", faults=[(5, 7, 212)]), "none", "beyond 604800 s"),
            ("a screen still running", metrics(fresh, running="1"), "none", "still running"),
            ("another program's metrics", "node_load1 0.5\n", "none", "line 1: node_load1 is not a zrtbench metric"),
            ("no result in the file", "# HELP zrtbench_valid x\n", "none", "no zrtbench result"),
            ("an empty file", "", "none", "no zrtbench result"),
        ]
        for what, text, kind, reason in cases:
            with self.subTest(what):
                got_kind, got_reason = check.result_of(text.encode(), NOW, WEEK)
                self.assertEqual(got_kind, kind, got_reason)
                self.assertIn(reason, got_reason)

    def test_a_nodes_files_one_per_mode(self):
        # A fault in either drains it, a sound one with a stale or missing
        # other is sound, none of them no result naming each.
        check = load(TOOL)
        fresh = NOW - 10
        files = {"sound": metrics(fresh, mode="stress"), "stale": metrics(NOW - WEEK - 1, mode="each_processor"),
                 "fault": metrics(fresh, "0", faults=[(9, 2, 30)], mode="each_processor"),
                 "running": metrics(fresh, running="1", mode="stress")}
        folder = tempfile.mkdtemp(prefix="zrt-healthcheck-files-%d-" % os.getpid())
        self.addCleanup(shutil.rmtree, folder, True)
        for name, text in files.items():
            with open(os.path.join(folder, name + ".prom"), "w") as out:
                out.write(text)
        owners = check.owners_of(None if AS_ROOT else str(os.geteuid()))
        for names, kind, reason in [(["sound", "fault"], "fault", "processor 9 miscomputed at view 2 row 30"),
                                    (["fault", "sound"], "fault", "processor 9 miscomputed"),
                                    (["stale", "sound"], "sound", "sound result"),
                                    (["missing", "sound"], "sound", "sound result"),
                                    (["stale", "running"], "none", "stale.prom: the result is"),
                                    (["missing", "running"], "none",
                                     "%s: no file; " % os.path.join(folder, "missing.prom"))]:
            with self.subTest(names):
                verdicts = [check.file_verdict(os.path.join(folder, n + ".prom"), owners, NOW, WEEK) for n in names]
                got_kind, got_reason = check.combined(verdicts)
                self.assertEqual(got_kind, kind, got_reason)
                self.assertIn(reason, got_reason)

    def test_drain_reason_is_short_printable_ascii(self):
        check = load(TOOL)
        for hostile in ["zrtbench: \x1b[2J\x00\u00e9\u2028", "zrtbench: " + "9" * 1000000]:
            with self.subTest(hostile[:20]):
                reason = check.drain_reason(hostile)
                self.assertLessEqual(len(reason), check.MAX_REASON)
                self.assertTrue(reason.isascii() and reason.isprintable(), repr(reason))
                self.assertTrue(reason.startswith("zrtbench: "), reason)


FAKE_SCONTROL = """#!/bin/sh
for a in "$@"; do printf "%s\\n" "$a"; done >>"$FAKE_CALLS"; echo === >>"$FAKE_CALLS"
if [ -n "$FAKE_FLOOD" ]; then exec yes "NodeName=$3 State=IDLE"; fi
if [ "$1" = show ]; then
  echo "NodeName=$3 Arch=x86_64 CPUTot=2 State=$FAKE_STATE ThreadsPerCore=1 Partitions=screen CfgTRES=cpu=2,mem=1M\
${FAKE_REASON:+ Reason=$FAKE_REASON [root@2026-12-25T00:08:38]}"
fi
"""


class Cluster:
    """A folder with the stand-in scontrol, and the health check run in it."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="zrt-healthcheck-%d-" % os.getpid())
        os.chmod(self.work, 0o755)
        self.calls = os.path.join(self.work, "calls")
        self.prom = os.path.join(self.work, "zrtbench.prom")
        with open(os.path.join(self.work, "scontrol"), "w") as fake:
            fake.write(FAKE_SCONTROL)
        os.chmod(os.path.join(self.work, "scontrol"), 0o755)

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def write(self, text, owner=None, mode=0o644):
        """The metrics file made anew; `text` of str or bytes."""
        self.clear()
        with open(self.prom, "wb") as out:
            out.write(text.encode() if isinstance(text, str) else text)
        os.chmod(self.prom, mode)
        if owner is not None:
            os.chown(self.prom, *owner)
        return self.prom

    def clear(self):
        if os.path.lexists(self.prom):
            os.remove(self.prom)

    def run(self, metrics_path, options=(), node="n1", state="IDLE", reason="", flood=False, more=()):
        """(exit code, the scontrol calls, stderr, seconds)."""
        if os.path.exists(self.calls):
            os.remove(self.calls)
        env = dict(os.environ, PATH=self.work + ":" + os.environ["PATH"], FAKE_CALLS=self.calls, FAKE_STATE=state,
                   FAKE_REASON=reason, FAKE_FLOOD="yes" if flood else "", SLURMD_NODENAME=node)
        start = time.monotonic()
        try:
            files = [part for path in [metrics_path] + list(more) for part in ("--metrics", path)]
            done = subprocess.run([sys.executable, TOOL] + files + list(options), env=env,
                                  capture_output=True, timeout=LONGEST_SECONDS + 10)
            code, err = done.returncode, done.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired:
            code, err = None, "(no end within %d s)" % (LONGEST_SECONDS + 10)
        took = time.monotonic() - start
        made = []
        if os.path.exists(self.calls):
            with open(self.calls) as calls:
                made = calls.read().split("===\n")[:-1]
        return code, [call.splitlines() for call in made], err, took


FAULT = ["zrtbench: processor 5 miscomputed at view 7 row 212"]
SHOW = ["show", "node", "n1", "--oneliner"]
DRAIN = ["update", "NodeName=n1", "State=DRAIN", "Reason=" + FAULT[0]]
RESUME = ["update", "NodeName=n1", "State=RESUME"]


class Runs(unittest.TestCase):
    """The whole check against the stand-in: what it drains and resumes."""

    @classmethod
    def setUpClass(cls):
        cls.cluster = Cluster()

    @classmethod
    def tearDownClass(cls):
        cls.cluster.remove()

    def test_calls(self):
        fresh = int(time.time()) - 10
        fault = metrics(fresh, "0", faults=[(5, 7, 212)])
        sound = metrics(fresh)
        nine = metrics(fresh, "0", faults=[(123456789, 123456789, 123456789)])
        # (what, node, state, reason, metrics or None, options, exit code, the calls)
        runs = [
            ("an idle node that miscomputed", "n1", "IDLE", "", fault, [], 3, [SHOW, DRAIN]),
            ("drained by hand", "n1", "IDLE+DRAIN", "memory test by hand", fault, [], 3, [SHOW]),
            ("drained by us already", "n1", "IDLE+DRAIN", FAULT[0], fault, [], 3, [SHOW]),
            ("drained by us for an older fault", "n1", "IDLE+DRAIN", "zrtbench: processor 1 miscomputed at view 2 row 3",
             fault, [], 3, [SHOW, DRAIN]),
            ("a dry run", "n1", "IDLE", "", fault, ["--dry-run"], 3, [SHOW]),
            ("sound, drained by us, not asked to undrain", "n1", "IDLE+DRAIN", FAULT[0], sound, [], 0, [SHOW]),
            ("sound, drained by us, --undrain", "n1", "IDLE+DRAIN", FAULT[0], sound, ["--undrain"], 0, [SHOW, RESUME]),
            ("sound, drained by hand, --undrain", "n1", "IDLE+DRAIN", "memory test by hand", sound, ["--undrain"], 0,
             [SHOW]),
            ("the longest places the labels hold", "n1", "IDLE", "", nine, [], 3,
             [SHOW, DRAIN[:3] + ["Reason=zrtbench: processor 123456789 miscomputed at view 123456789 row 123456789"]]),
            ("another reason with escape codes, shown escaped", "n1", "IDLE+DRAIN", "\x1b[2Jwiped", fault, [], 3, [SHOW]),
            ("no file", "n1", "IDLE", "", None, [], 0, []),
            ("a name with a shell's characters", "n1;touch x", "IDLE", "", fault, [], 1, []),
            ("a name with a space", "n1 n2", "IDLE", "", fault, [], 1, []),
            ("an option as a name", "--all", "IDLE", "", fault, [], 1, []),
            ("--owner twice: refused, not the last one kept", "n1", "IDLE", "", fault,
             ["--owner", "nobody", "--owner", "root"], 2, []),
        ]
        owner = [] if AS_ROOT else ["--owner", str(os.geteuid())]
        for what, node, state, reason, text, options, code, want in runs:
            with self.subTest(what):
                if text is None:
                    self.cluster.clear()
                else:
                    self.cluster.write(text)
                got_code, got_calls, err, _ = self.cluster.run(self.cluster.prom, options + owner, node, state, reason)
                self.assertEqual((got_code, got_calls), (code, want), err)
                self.assertRegex(err, r"^zrtbench-healthcheck: [ -~]*\n$")

    def test_two_files_a_sound_stress_then_a_faulty_each_processor(self):
        fresh = int(time.time()) - 10
        self.cluster.write(metrics(fresh, mode="stress"))
        other = os.path.join(self.cluster.work, "zrtbench-each.prom")
        with open(other, "w") as out:
            out.write(metrics(fresh, "0", faults=[(5, 7, 212)], mode="each_processor"))
        owner = [] if AS_ROOT else ["--owner", str(os.geteuid())]
        code, calls, err, _ = self.cluster.run(self.cluster.prom, owner, more=[other])
        self.assertEqual((code, calls), (3, [SHOW, DRAIN]), err)

    def test_a_flood_from_scontrol_ends_the_check(self):
        self.cluster.write(metrics(int(time.time()) - 10, "0", faults=[(5, 7, 212)]))
        code, calls, err, took = self.cluster.run(self.cluster.prom, [] if AS_ROOT else ["--owner", str(os.geteuid())],
                                                  flood=True)
        self.assertEqual((code, calls), (1, [SHOW]), err)
        self.assertRegex(err, r"^zrtbench-healthcheck: n1: scontrol show node n1 --oneliner: printed more than \d+ bytes\n$")


def hostile_cases(work):
    """Every file a user's job or a broken node may leave where the health
    check looks: (what, how to make it (a function of the path, returning
    the path to give --metrics), options, state, reason, exit code, calls,
    a part of the one line it must say). Each row ends within LONGEST_SECONDS."""
    now = int(time.time())
    fresh = now - 10
    sound = metrics(fresh)
    fault = metrics(fresh, "0", faults=[(5, 7, 212)])

    def text(content, owner=None, mode=0o644):
        def make(path):
            with open(path, "wb") as out:
                out.write(content.encode() if isinstance(content, str) else content)
            os.chmod(path, mode)
            if owner is not None:
                os.chown(path, owner, owner)
            return path
        return make

    def link_to(target):
        def make(path):
            os.symlink(target, path)
            return path
        return make

    def fifo(path):
        os.mkfifo(path)
        return path

    def huge(path):
        # A sound result, then 100 MB of comment lines.
        with open(path, "w") as out:
            out.write(sound)
            line = "#" * 1023 + "\n"
            block = line * 1024
            for _ in range(100):
                out.write(block)
        return path

    def long_label(size):
        # A label list of one long word: the old parser's search for a label took time quadratic in it.
        return 'zrtbench_info{%s} 1\n' % ("a" * size) + fault

    return [
        # What the old check trusted, or read without end.
        ("a link to /dev/zero", link_to("/dev/zero"), [], "IDLE", "", 0, [], "a symbolic link, not followed"),
        ("a link to a sound result", link_to(os.path.join(work, "real.prom")), ["--undrain"], "IDLE+DRAIN", FAULT[0],
         0, [], "a symbolic link"),
        ("/dev/zero itself", lambda path: "/dev/zero", [], "IDLE", "", 0, [], "not a regular file but a character device"),
        ("a FIFO", fifo, [], "IDLE", "", 0, [], "not a regular file but a FIFO"),
        ("a folder", lambda path: work, [], "IDLE", "", 0, [], "not a regular file but a folder"),
        ("a 100 MB file", huge, [], "IDLE", "", 0, [], "bytes, beyond the 16777216 a result can reach"),
        ("one 80 kB label line", text(long_label(80000)), [], "IDLE", "", 0, [], "line 1: longer than 4096 characters"),
        ("a 1 MB label", text(long_label(1 << 20)), [], "IDLE", "", 0, [], "line 1: longer than 4096 characters"),
        # Planted by another user: never trusted, so never resumed on.
        ("another user's sound result, --undrain", text(sound, NOBODY), ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [],
         "owned by nobody, not by root"),
        ("another user's fault", text(fault, NOBODY), [], "IDLE", "", 0, [], "owned by nobody, not by root"),
        ("root's file that every user may write", text(sound, 0, 0o666), ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [],
         "writable by every user"),
        ("root's file that nogroup may write", text(sound, None, 0o664), ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [],
         "writable by the group nogroup"),
        ("the --owner user's sound result, --undrain", text(sound, NOBODY), ["--undrain", "--owner", "nobody"],
         "IDLE+DRAIN", FAULT[0], 0, [SHOW, RESUME], "resuming the node"),
        ("the --owner group's fault", text(fault, NOBODY, 0o664), ["--owner", ":nogroup"], "IDLE", "", 3, [SHOW, DRAIN],
         "draining: " + FAULT[0]),
        # Malformed samples: no result, never a traceback.
        ('cpu="x"', text(metrics(fresh, "0", faults=[("x", 7, 212)])), [], "IDLE", "", 0, [],
         "line 6: cpu='x' is not a number"),
        ("a NUL in a label", text(metrics(fresh, "0", faults=[("5\x00", 7, 212)])), [], "IDLE", "", 0, [],
         "line 6: a control character (byte 0)"),
        ("an escape code in a label", text(metrics(fresh, "0", faults=[("\x1b[2J5", 7, 212)])), [], "IDLE", "", 0, [],
         "line 6: a control character (byte 27)"),
        ("a processor of a hundred thousand digits", text(metrics(fresh, "0", faults=[("9" * 100000, 7, 212)])), [],
         "IDLE", "", 0, [], "line 6: longer than 4096"),
        ("a processor of ten digits", text(metrics(fresh, "0", faults=[("4294967301", 7, 212)])), [], "IDLE", "", 0,
         [], "cpu='4294967301' is not a number"),
        ("a NaN timestamp", text(metrics("NaN", "0", faults=[(5, 7, 212)])), [], "IDLE", "", 0, [],
         "the result's time is nan"),
        ("an infinite timestamp", text(metrics("+Inf")), ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [],
         "the result's time is inf"),
        ("a timestamp in the future", text(metrics(now + 3600)), ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [],
         "s in the future"),
        ("valid NaN", text(metrics(fresh, "NaN")), ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [],
         "zrtbench_valid is nan, neither 1 nor 0"),
        ("valid 0.5", text(metrics(fresh, "0.5")), ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [],
         "zrtbench_valid is 0.5, neither 1 nor 0"),
        ("valid 2", text(metrics(fresh, "2")), ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [], "neither 1 nor 0"),
        ("running 0.5", text(metrics(fresh, running="0.5")), ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [],
         "zrtbench_running is 0.5"),
        ("a duplicate sample", text(sound + "zrtbench_valid 1\n"), ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [],
         "line 6: a second sample of zrtbench_valid"),
        ("a duplicate fault", text(metrics(fresh, "0", faults=[(5, 7, 212), (5, 7, 212)])), [], "IDLE", "", 0, [],
         "line 7: a second sample of zrtbench_miscomputation"),
        ("a machine-check count of NaN", text(metrics(fresh, machine_checks=[(3, "NaN")])), [], "IDLE", "", 0, [],
         "zrtbench_machine_checks_total is nan, not a count"),
        ("a sample with a timestamp", text(sound.replace("zrtbench_valid 1", "zrtbench_valid 1 1798150000")),
         ["--undrain"], "IDLE+DRAIN", FAULT[0], 0, [], "line 3: not a name, labels and one number"),
        ("a value Python reads but the format has not", text(sound.replace("zrtbench_valid 1", "zrtbench_valid 1_0")),
         [], "IDLE", "", 0, [], "line 3: not a name, labels and one number"),
        ("an unterminated label", text(fault.replace('pass="1"}', 'pass="1}')), [], "IDLE", "", 0, [],
         "line 6: a label that is not"),
        ("a label twice", text(fault.replace('pass="1"', 'cpu="1"')), [], "IDLE", "", 0, [], "line 6: the label cpu twice"),
        ("bytes that are not UTF-8", text(fault.encode() + b'zrtbench_info{brand="\xff"} 1\n'), [], "IDLE", "", 0, [],
         "line 7: not UTF-8 text"),
    ]


class HostileFiles(unittest.TestCase):
    """Each case a hostile user or a broken node could make: one line, an
    exit code, the right scontrol calls (none where there is no result)."""

    def test_hostile_files(self):
        cluster = Cluster()
        self.addCleanup(cluster.remove)
        with open(os.path.join(cluster.work, "real.prom"), "w") as out:
            out.write(metrics(int(time.time()) - 10))
        owner_rows = ("another user", "--owner", "nogroup may write", "every user may write")
        for what, make, options, state, reason, code, want, said in hostile_cases(cluster.work):
            with self.subTest(what):
                if not AS_ROOT and any(part in what for part in owner_rows):
                    self.skipTest("a file of another owner needs root")
                cluster.clear()
                if not AS_ROOT:
                    options = options + ["--owner", str(os.geteuid())]
                path = make(cluster.prom)
                if "nogroup may write" in what:
                    os.chown(path, 0, NOBODY)
                got_code, got_calls, err, took = cluster.run(path, options, state=state, reason=reason)
                self.assertLess(took, LONGEST_SECONDS, "%s took %.1f s" % (what, took))
                self.assertEqual((got_code, got_calls), (code, want), err)
                self.assertIn(said, err)
                self.assertRegex(err, r"^zrtbench-healthcheck: [ -~]*\n$")
                if code == 0 and not want:
                    self.assertRegex(err, r"^zrtbench-healthcheck: n1: no result \(")


if __name__ == "__main__":
    result = unittest.main(exit=False).result
    failed = result.failures or result.errors or not result.wasSuccessful()
    sys.exit(1 if failed else 77 if result.skipped else 0)
