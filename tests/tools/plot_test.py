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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic_log  # noqa: E402

plot, fixtures = os.path.abspath(sys.argv[1]), sys.argv[2]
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
    drawn = done.stdout.strip().split("\n")[0]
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

    # Logs no program writes: each draws (its odd values left out, and said
    # so) or ends with one line and exit 1, never a traceback.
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
        log = os.path.join(work, "hostile.log")
        with open(log, "w", encoding="utf-8", errors="surrogateescape") as out:
            out.write(text)
        target = os.path.join(work, picture) if picture else os.path.join(work, "hostile.png")
        done = subprocess.run([plot, log, target], capture_output=True, text=True, cwd=work)
        lines = done.stderr.strip().split("\n") if done.stderr.strip() else []
        print("%s: exit %d, %r" % (name, done.returncode, done.stderr.strip()[:200]))
        # What it says is the last line, after any note of what it left out.
        if done.returncode != code or "Traceback" in done.stderr or not lines or says not in lines[-1 if code else 0]:
            failures.append("%s: exit %d (want %d), stderr %r (want a line with %r)"
                            % (name, done.returncode, code, done.stderr[-400:], says))
        if code == 1 and any("left out" not in line for line in lines[:-1]):
            failures.append("%s: more than one line of why: %r" % (name, lines))
        if any(not line.startswith("zrtbench-plot: ") for line in lines):
            failures.append("%s: a line not led by the tool's name: %r" % (name, lines))
        if code == 0 and (not os.path.isfile(target) or pngSize(target) is None):
            failures.append("%s: no PNG drawn" % name)
    done = subprocess.run([plot, work, os.path.join(work, "folder.png")], capture_output=True, text=True)
    if done.returncode != 1 or "cannot read" not in done.stderr or "Traceback" in done.stderr:
        failures.append("a folder as the log: exit %d, %r" % (done.returncode, done.stderr))

    # A server's long screen as a grid: every failed turn marked (the SVG's
    # marks of failed turns, counted) and named with its core, complex and
    # cycle; the 20 % slow processor named. The time is shown, not judged.
    for count in (128, 1024):
        log = os.path.join(work, "server%d.log" % count)
        failing = synthetic_log.write(count, 3, log)
        svg = os.path.join(work, "server%d.svg" % count)
        started = time.monotonic()
        done = subprocess.run([plot, log, svg], capture_output=True, text=True)
        seconds = time.monotonic() - started
        print("%d processors: exit %d in %.2f s, %r" % (count, done.returncode, seconds, done.stdout.strip()))
        if done.returncode != 0:
            failures.append("%d processors: exit %d, %r" % (count, done.returncode, done.stderr))
            continue
        with open(svg) as picture:
            chart = picture.read()
        group = re.search(r'<g id="failed-turns">(.*?)</g>', chart, re.S)
        marks = group.group(1).count("<use") if group else 0
        if marks != len(failing):
            failures.append("%d processors: %d failed turns marked, not %d" % (count, marks, len(failing)))
        for processor, cycle in failing:
            place = synthetic_log.place(processor, count)
            name = "failed: processor %d (core %d, complex %d), cycle %d" % (processor, place["core"],
                                                                           place["complex"], cycle)
            if name not in chart:
                failures.append("%d processors: not named: %r" % (count, name))
        slow = count // 3
        if not re.search(r"slow \(below 0\.950 of the median\): processor %d \(core %d, complex %d\) 0\.[78]"
                         % (slow, synthetic_log.place(slow, count)["core"], synthetic_log.place(slow, count)["complex"]),
                         chart):
            failures.append("%d processors: the slow processor %d is not named" % (count, slow))
        if "processor %d" % (slow + 1) in re.sub(r"failed: .*", "", " ".join(re.findall(r"slow \(.*", chart))):
            failures.append("%d processors: a sound processor named slow" % count)

    if bench:
        # A real short stress: every whole run it logged is drawn, none failed.
        real = os.path.join(work, "real.log")
        # One benchmark runs on the machine at a time: a run that found it
        # taken (another test's) is started again, as tools/lib/bench.sh does.
        for _ in range(100):
            done = subprocess.run([bench, "--headless", "--stress", "8s", "--log", real], capture_output=True,
                                  text=True)
            if done.returncode != 1 or "another benchmark is running" not in done.stderr:
                break
            time.sleep(3)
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
