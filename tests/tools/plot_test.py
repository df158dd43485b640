#!/usr/bin/python3
"""zrtbench-plot on a fixture log (two processors, a failure, a last line cut
by a crash) and on any logs named after it: each gives a PNG of the size
asked for, and of the default size without one; a log with no turn and a bad
size are refused.
Usage: plot_test.py ZRTBENCH_PLOT FIXTURE_LOG [LOG...]"""
import os
import struct
import subprocess
import sys
import tempfile

plot, logs = sys.argv[1], sys.argv[2:]
failures = []


def pngSize(path):
    """(width, height) from a PNG's header, None for a file that is not one."""
    with open(path, "rb") as picture:
        head = picture.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


with tempfile.TemporaryDirectory() as work:
    for i, log in enumerate(logs):
        for asked in (["--size", "640x360"], []):
            png = os.path.join(work, "chart%d-%d.png" % (i, len(asked)))
            done = subprocess.run([plot, log, png] + asked, capture_output=True, text=True)
            want = (640, 360) if asked else (1200, 600)
            got = pngSize(png) if os.path.exists(png) else None
            print("%s %s: exit %d, %s, stderr %r" % (log, " ".join(asked) or "(default size)", done.returncode, got,
                                                     done.stderr.strip()))
            if done.returncode != 0 or got != want:
                failures.append("%s %s: exit %d, size %s, not %s" % (log, asked, done.returncode, got, want))
    # The fixture's cut line is named, not drawn.
    done = subprocess.run([plot, logs[0], os.path.join(work, "cut.png")], capture_output=True, text=True)
    if "1 line(s)" not in done.stderr:
        failures.append("the cut line is not named: %r" % done.stderr)

    empty = os.path.join(work, "empty.log")
    with open(empty, "w") as log:
        log.write('{"type":"machine","time":"2026-12-24T22:00:00Z"}\n')
    done = subprocess.run([plot, empty, os.path.join(work, "none.png")], capture_output=True, text=True)
    if done.returncode == 0 or "no turn" not in done.stderr:
        failures.append("a log without turns: exit %d, %r" % (done.returncode, done.stderr))
    done = subprocess.run([plot, logs[0], "--size", "12x"], capture_output=True, text=True)
    if done.returncode != 2:
        failures.append("--size 12x: exit %d, not 2" % done.returncode)

for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
