#!/usr/bin/python3
"""zrtbench-plot on fixture logs of each kind (a long screen's turns with a
line cut by a crash, plain --stress's runs, plain --each-processor's
processors): each gives a PNG of the size asked for, and of the default size
without one, and draws the lines, processors, failures and time span it
should; a log with nothing to draw and a bad size are refused. Logs no
program would write (numbers beyond any machine's, lines too long or nested
too deep, a PNG where none can be written) each draw or end with one line and
exit 1. Synthetic long screens of 128 and 1024 processors draw as a grid with
every failed turn marked and named with its core and complex, the slow
processor named. With --bench, also on the log of a real short --stress run.
Usage: plot_test.py ZRTBENCH_PLOT FIXTURE_FOLDER [--bench ZRTBENCH]"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from typing import List, Optional, Tuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic_log  # noqa: E402

plot, fixtures = os.path.abspath(sys.argv[1]), sys.argv[2]
bench = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--bench" else None

# Each fixture and what its chart draws. Runs and plain turns are placed by
# their seconds from the screen's start, not by their lines' stamps (which
# would give 3.0 s and 5.0 s).
expected = {
    "screen.log": "3 turn(s), 2 processor(s), 1 failed, over 492.0 s",
    "stress.log": "4 whole run(s), 2 failed, over 3.5 s",
    "each_processor.log": "4 processor turn(s), 4 processor(s), 1 failed, over 4.5 s",
    # The long screen with two engines: a series per processor and engine.
    "engines.log": "3 turn(s), 2 processor(s), engines avx512, sse4.1, 1 failed, over 20.0 s",
}


def png_size(path: str) -> Optional[Tuple[int, int]]:
    """(width, height) from a PNG's header, None for a file that is not one."""
    with open(path, "rb") as picture:
        head = picture.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def run_plot(arguments: List[str], cwd: Optional[str] = None) -> subprocess.CompletedProcess:
    return subprocess.run([plot] + arguments, capture_output=True, text=True, cwd=cwd)


class Plot(unittest.TestCase):
    def setUp(self) -> None:
        self.folder = tempfile.TemporaryDirectory()
        self.work = self.folder.name

    def tearDown(self) -> None:
        self.folder.cleanup()

    def draw(self, log: str, png: str, asked: List[str]) -> str:
        """Draws LOG at the size asked for; checks the PNG's size and returns
        what the plot says it drew."""
        done = run_plot([log, png] + asked)
        want = (640, 360) if asked else (1200, 600)
        got = png_size(png) if os.path.exists(png) else None
        self.assertEqual((done.returncode, got), (0, want), "%s %s: stderr %r" % (log, asked, done.stderr))
        prefix = png + ": "
        drawn = done.stdout.strip().split("\n")[0]
        return drawn[len(prefix):] if drawn.startswith(prefix) else drawn

    def test_fixtures_draw_what_they_hold(self) -> None:
        for i, (name, want) in enumerate(expected.items()):
            for asked in (["--size", "640x360"], []):
                with self.subTest(log=name, size=asked):
                    png = os.path.join(self.work, "chart%d-%d.png" % (i, len(asked)))
                    self.assertEqual(self.draw(os.path.join(fixtures, name), png, asked), want)

    def test_cut_line_named_not_drawn(self) -> None:
        done = run_plot([os.path.join(fixtures, "screen.log"), os.path.join(self.work, "cut.png")])
        self.assertIn("1 line(s)", done.stderr)

    def test_refusals(self) -> None:
        empty = os.path.join(self.work, "empty.log")
        with open(empty, "w") as log:
            log.write('{"type":"machine","time":"2026-12-24T22:00:00Z"}\n'
                      '{"type":"running","time":"2026-12-24T22:00:00Z","cycle":1,"position":0,"processor":0}\n')
        done = run_plot([empty, os.path.join(self.work, "none.png")])
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("no turn or run", done.stderr)
        done = run_plot([os.path.join(fixtures, "screen.log"), "--size", "12x"])
        self.assertEqual(done.returncode, 2)
        done = run_plot([self.work, os.path.join(self.work, "folder.png")])
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot read", done.stderr)
        self.assertNotIn("Traceback", done.stderr)

    def test_logs_no_program_writes(self) -> None:
        """Each draws (its odd values left out, and said so) or ends with one
        line and exit 1, never a traceback."""
        machine = '{"type":"machine","time":"2026-12-24T22:00:00Z","processors":2}\n'
        run = '{"type":"run","time":"2026-12-24T22:00:01Z","run":1,"seconds":%s,"speed":%s,"valid":true}\n'
        turn = '{"type":"turn","time":"%s","cycle":1,"processor":%s,"speed":1000.0,"valid":true}\n'
        sound = run % ("1.0", "1000.0")
        hostile = [
            # name, log text, picture (None: beside the log), exit, what the one line or the drawing says
            ("seconds 1e300", machine + run % ("1e300", "1000.0") + sound, None, 0, "out of any real range"),
            ("speed NaN", machine + run % ("1.0", "NaN") + sound, None, 0, "out of any real range"),
            ("speed 1e308", machine + run % ("1.0", "1e308") + sound, None, 0, "out of any real range"),
            ("speed -1e308", machine + run % ("1.0", "-1e308") + sound, None, 0, "out of any real range"),
            ("speed Infinity", machine + run % ("Infinity", "-Infinity") + sound, None, 0, "out of any real range"),
            ("processor 1e20", machine + turn % ("2026-12-24T22:00:01Z", "100000000000000000000") +
             turn % ("2026-12-24T22:00:02Z", "1"), None, 0, "out of any real range"),
            ("the year 9999", machine.replace("2026", "9999") + run % ("31000000", "1000.0"), None, 0,
             "out of any real range"),
            ("a line of 1 MB", machine + '{"type":"run","x":"' + "a" * (1 << 20) + '"}\n' + sound, None, 0,
             "1 line(s)"),
            ("nested 100000 deep", machine + "[" * 100000 + "\n" + sound, None, 0, "1 line(s)"),
            ("bytes that are not UTF-8", "\udcff\udcfe garbage\n", None, 1, "no turn or run to draw"),
            ("a PNG in a missing folder", machine + sound, "no/such/folder/chart.png", 1, "no/such/folder"),
            ("a PNG that is a folder", machine + sound, ".", 1, "it is a folder"),
            # A name of more than one line is still told in one.
            ("a PNG in a folder named over two lines", machine + sound, "two\nlines/chart.png", 1, "no folder"),
        ]
        for name, text, picture, code, says in hostile:
            with self.subTest(name):
                log = os.path.join(self.work, "hostile.log")
                with open(log, "w", encoding="utf-8", errors="surrogateescape") as out:
                    out.write(text)
                target = os.path.join(self.work, picture) if picture else os.path.join(self.work, "hostile.png")
                if os.path.isfile(target):
                    os.unlink(target)
                done = run_plot([log, target], cwd=self.work)
                lines = done.stderr.strip().split("\n") if done.stderr.strip() else []
                self.assertEqual(done.returncode, code, done.stderr[-400:])
                self.assertNotIn("Traceback", done.stderr)
                self.assertTrue(lines, "nothing said")
                # What it says is the last line, after any note of what it left out.
                self.assertIn(says, lines[-1 if code else 0])
                if code == 1:
                    self.assertTrue(all("left out" in line for line in lines[:-1]), lines)
                self.assertTrue(all(line.startswith("zrtbench-plot: ") for line in lines), lines)
                if code == 0:
                    self.assertTrue(os.path.isfile(target) and png_size(target) is not None, "no PNG drawn")

    def test_server_grids(self) -> None:
        """A server's long screen as a grid: every failed turn marked (the
        SVG's marks of failed turns, counted) and named with its core, complex
        and cycle; the 20 % slow processor named. The time is shown, not judged."""
        for count in (128, 1024):
            with self.subTest(processors=count):
                log = os.path.join(self.work, "server%d.log" % count)
                failing = synthetic_log.write(count, 3, log)
                svg = os.path.join(self.work, "server%d.svg" % count)
                started = time.monotonic()
                done = run_plot([log, svg])
                print("%d processors: exit %d in %.2f s, %r" % (count, done.returncode, time.monotonic() - started,
                                                                done.stdout.strip()))
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(svg) as picture:
                    chart = picture.read()
                group = re.search(r'<g id="failed-turns">(.*?)</g>', chart, re.S)
                self.assertEqual(group.group(1).count("<use") if group else 0, len(failing))
                for processor, cycle in failing:
                    place = synthetic_log.place(processor, count)
                    self.assertIn("failed: processor %d (core %d, complex %d), cycle %d"
                                  % (processor, place["core"], place["complex"], cycle), chart)
                slow = count // 3
                place = synthetic_log.place(slow, count)
                self.assertRegex(chart, r"slow \(below 0\.950 of the median\): processor %d \(core %d, complex %d\) 0\.[78]"
                                 % (slow, place["core"], place["complex"]))
                named = re.sub(r"failed: .*", "", " ".join(re.findall(r"slow \(.*", chart)))
                self.assertNotIn("processor %d" % (slow + 1), named, "a sound processor named slow")

    @unittest.skipUnless(bench, "needs --bench ZRTBENCH")
    def test_real_stress_log(self) -> None:
        """A real short stress: every whole run it logged is drawn, none failed."""
        real = os.path.join(self.work, "real.log")
        # One benchmark runs on the machine at a time: a run that found it
        # taken (another test's) is started again, as tools/lib/bench.sh does.
        for _ in range(100):
            done = subprocess.run([bench, "--headless", "--stress", "8s", "--log", real], capture_output=True,
                                  text=True)
            if done.returncode != 1 or "another benchmark is running" not in done.stderr:
                break
            time.sleep(3)
        self.assertEqual(done.returncode, 0, done.stderr.strip())
        with open(real) as log:
            runs = sum('"type":"run"' in line for line in log)
        got = self.draw(real, os.path.join(self.work, "real.png"), ["--size", "640x360"])
        shape = re.fullmatch(r"(\d+) whole run\(s\), 0 failed, over ([0-9.]+) s", got or "")
        self.assertTrue(shape and int(shape.group(1)) == runs and runs >= 2 and 0 < float(shape.group(2)) <= 9,
                        "the real log (%d run lines): drew '%s'" % (runs, got))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
