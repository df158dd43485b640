#!/usr/bin/python3
"""zrtbench-plot on fixture logs of each kind (a long screen's turns with a
line cut by a crash, plain --stress's runs, plain --each-processor's
processors): each gives a PNG of the size asked for, and of the default size
without one, and draws the lines, processors, failures and time span it
should; a log with nothing to draw and a bad size are refused. With --bench,
also on the log of a real short --stress run.
Usage: plot_test.py ZRTBENCH_PLOT FIXTURE_FOLDER [--bench ZRTBENCH]"""
import os
import re
import struct
import subprocess
import sys
import tempfile

plot, fixtures = sys.argv[1], sys.argv[2]
bench = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--bench" else None
failures = []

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


def pngSize(path):
    """(width, height) from a PNG's header, None for a file that is not one."""
    with open(path, "rb") as picture:
        head = picture.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def draw(log, png, asked):
    """Draws LOG at the size asked for; checks the PNG's size and returns
    what the plot says it drew (None where it failed)."""
    done = subprocess.run([plot, log, png] + asked, capture_output=True, text=True)
    want = (640, 360) if asked else (1200, 600)
    got = pngSize(png) if os.path.exists(png) else None
    print("%s %s: exit %d, %s, %r, stderr %r" % (os.path.basename(log), " ".join(asked) or "(default size)",
                                                 done.returncode, got, done.stdout.strip(), done.stderr.strip()))
    if done.returncode != 0 or got != want:
        failures.append("%s %s: exit %d, size %s, not %s" % (log, asked, done.returncode, got, want))
        return None
    prefix = png + ": "
    drawn = done.stdout.strip()
    return drawn[len(prefix):] if drawn.startswith(prefix) else drawn


with tempfile.TemporaryDirectory() as work:
    for i, (name, want) in enumerate(expected.items()):
        for asked in (["--size", "640x360"], []):
            got = draw(os.path.join(fixtures, name), os.path.join(work, "chart%d-%d.png" % (i, len(asked))), asked)
            if got is not None and got != want:
                failures.append("%s: drew '%s', not '%s'" % (name, got, want))
    # The long screen fixture's cut line is named, not drawn.
    done = subprocess.run([plot, os.path.join(fixtures, "screen.log"), os.path.join(work, "cut.png")],
                          capture_output=True, text=True)
    if "1 line(s)" not in done.stderr:
        failures.append("the cut line is not named: %r" % done.stderr)

    empty = os.path.join(work, "empty.log")
    with open(empty, "w") as log:
        log.write('{"type":"machine","time":"2026-12-24T22:00:00Z"}\n'
                  '{"type":"running","time":"2026-12-24T22:00:00Z","cycle":1,"position":0,"processor":0}\n')
    done = subprocess.run([plot, empty, os.path.join(work, "none.png")], capture_output=True, text=True)
    if done.returncode == 0 or "no turn or run" not in done.stderr:
        failures.append("a log without turns or runs: exit %d, %r" % (done.returncode, done.stderr))
    done = subprocess.run([plot, os.path.join(fixtures, "screen.log"), "--size", "12x"], capture_output=True, text=True)
    if done.returncode != 2:
        failures.append("--size 12x: exit %d, not 2" % done.returncode)

    if bench:
        # A real short stress: every whole run it logged is drawn, none failed.
        real = os.path.join(work, "real.log")
        done = subprocess.run([bench, "--headless", "--stress", "8s", "--log", real], capture_output=True, text=True)
        print("zrtbench --headless --stress 8s --log: exit %d" % done.returncode)
        if done.returncode != 0:
            failures.append("the real stress: exit %d, %r" % (done.returncode, done.stderr.strip()))
        else:
            with open(real) as log:
                runs = sum('"type":"run"' in line for line in log)
            got = draw(real, os.path.join(work, "real.png"), ["--size", "640x360"])
            shape = re.fullmatch(r"(\d+) whole run\(s\), 0 failed, over ([0-9.]+) s", got or "")
            if not shape or int(shape.group(1)) != runs or runs < 2 or not 0 < float(shape.group(2)) <= 9:
                failures.append("the real log (%d run lines): drew '%s'" % (runs, got))

for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
