#!/usr/bin/python3
"""The tools' shared module, tools/zrtbench_common.py: a Slurm call that
hangs, floods, prints bytes that are not UTF-8, fails or cannot start ends
in its bounds with one clear error; say() keeps any message one line.

Usage: common_test.py SOURCE_DIR
"""

import io
import os
import sys
import time
import unittest
from contextlib import redirect_stderr

sys.path.insert(0, os.path.join(sys.argv.pop(1), "tools"))
import zrtbench_common as common  # noqa: E402


class SlurmCalls(unittest.TestCase):
    def test_each_failure_is_one_error_within_its_bounds(self):
        # (what, command, seconds, bytes, a part of the error, the longest it may take)
        cases = [
            ("a command that never ends", ["sleep", "600"], 0.5, 1000, "no answer within 0.5 s", 3),
            ("one that leaves a child holding its output", ["sh", "-c", "sleep 600 & echo started"], 0.5, 1000,
             "no answer within 0.5 s", 3),
            ("one that ends its output but not itself", ["sh", "-c", "exec >&- 2>&-; sleep 600"], 0.5, 1000,
             "no answer within 0.5 s", 3),
            ("output without end", ["yes"], 30, 100000, "printed more than 100000 bytes", 3),
            ("stderr without end", ["sh", "-c", "yes >&2"], 30, 100000, "printed more than 100000 bytes", 3),
            ("a failure: its last line", ["sh", "-c", "echo first >&2; echo 'scontrol: error: Invalid node name' >&2; exit 1"],
             5, 1000, "exit 1: scontrol: error: Invalid node name", 3),
            ("a failure without a word", ["sh", "-c", "exit 4"], 5, 1000, "exit 4", 3),
            ("no such command", ["zrt-no-such-command"], 5, 1000, "zrt-no-such-command: No such file or directory", 3),
        ]
        for what, command, seconds, limit, part, longest in cases:
            with self.subTest(what):
                start = time.monotonic()
                with self.assertRaises(common.SlurmError) as caught:
                    common.run_slurm(command, seconds, limit)
                took = time.monotonic() - start
                self.assertIn(part, str(caught.exception))
                self.assertNotIn("\n", str(caught.exception))
                self.assertLess(took, longest, "%s took %.1f s" % (what, took))

    def test_output_is_text_with_errors_replaced(self):
        self.assertEqual(common.run_slurm(["printf", "n1\\377\\376 n2\\n"]), "n1\ufffd\ufffd n2\n")

    def test_a_long_error_line_is_cut(self):
        with self.assertRaises(common.SlurmError) as caught:
            common.run_slurm(["sh", "-c", "head -c 100000 /dev/zero | tr '\\0' x >&2; exit 1"])
        self.assertLessEqual(len(str(caught.exception)), 2 * common.ERROR_CHARACTERS)

    def test_bounded_call_stops_it_its_own_way_and_reports_the_start(self):
        # The fleet ends an srun with interrupts, so that it cancels its job.
        seen, stopped = [], []
        def stop(process):
            stopped.append(process.pid)
            process.terminate()
        done = common.run_bounded(["sh", "-c", "echo partial; exec sleep 600"], 0.5, 1000, stop=stop,
                                  started=lambda process: seen.append(process.pid))
        self.assertEqual(seen, stopped)
        self.assertEqual(len(seen), 1)
        self.assertTrue(done.timed_out)
        self.assertIsNone(done.returncode)
        self.assertEqual(done.stdout, "partial\n")
        finished = common.run_bounded(["sh", "-c", "echo out; echo err >&2; exit 3"], 5, 1000)
        self.assertEqual((finished.returncode, finished.stdout, finished.stderr, finished.timed_out, finished.cut),
                         (3, "out\n", "err\n", False, False))

    def test_an_interrupt_ends_the_command_too(self):
        pids = []
        def interrupt(process):
            pids.append(process.pid)
            raise KeyboardInterrupt
        with self.assertRaises(KeyboardInterrupt):
            common.run_bounded(["sleep", "600"], 30, 1000, started=interrupt)
        with self.assertRaises(ProcessLookupError):
            os.kill(pids[0], 0)


class Messages(unittest.TestCase):
    def test_say_is_one_line_whatever_the_message(self):
        for message, shown in [("plain", "plain"), ("two\nlines", "two\\nlines"), ("\x1b[2Jcleared", "\\x1b[2Jcleared"),
                               ("nul\x00", "nul\\x00"), ("caf\u00e9", "caf\u00e9"), ("sep\u2028", "sep\\u2028")]:
            with self.subTest(message=message):
                err = io.StringIO()
                with redirect_stderr(err):
                    common.say(message)
                self.assertEqual(err.getvalue(), "%s: %s\n" % (os.path.basename(sys.argv[0]), shown))

    def test_printable_ascii_and_cut(self):
        self.assertEqual(common.printable("caf\u00e9\x07", ascii_only=True), "caf\\xe9\\x07")
        self.assertEqual(common.printable("x" * 100, 10), "xxxxxxx...")
        self.assertEqual(common.printable("short", 10), "short")


if __name__ == "__main__":
    unittest.main()
