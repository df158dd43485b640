#!/usr/bin/env python3
"""The benchmark's one number against a clock outside the program, headless:
one run (--json) and three (--runs 3 --json). The test times each process
itself, from its start to its end, on the monotonic clock:

- the runs' own elapsed time is at most that time (a run cannot last longer
  than the process it ran in), and short of it by no more than the process's
  start-up and exit;
- the three runs leave as much of their process's time outside them as the
  one run leaves of its own, plus the short steps between runs: a clock that
  runs slow or fast by a fraction loses or gains three times as much over
  three runs as over one, whatever the start-up costs;
- each run's speed is the known iterations, 1 248 654 920 x 8, over its
  elapsed time, to the precision the JSON gives both.

Other work on the machine only lengthens a process around its runs, so each
time left outside is the least of up to four tries; the other checks hold in
every try.

Usage: program_clock.py ZRTBENCH
"""
import json
import os
import subprocess
import sys
import time

bench = sys.argv[1]
knownEighths = 1248654920  # each view's known sum over 8, ten passes: the speed's numerator over 8
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
cpus = sorted(os.sched_getaffinity(0))[:2]
# What a headless process spends outside its runs: loading, the processor
# probe, the threads and the plan of the work before the first run, the report
# and the end after the last; and between two runs the report of one and the
# start of the next. The noise left in the least of the tries.
startAndExitMs = 150.0
betweenRunsMs = 5.0
noiseMs = 15.0
tries = 4
failures = []


def fail(what):
    print("FAIL:", what)
    failures.append(what)


def benchmarkRunning():
    with open("/proc/net/unix") as f:
        return any(line.rstrip().endswith(" @zrtbench-run") for line in f)


def timedRun(args):
    """The program run once it has the machine: its output, exit code and the
    milliseconds from just before its start to just after its end."""
    for _ in range(100):
        for _ in range(6000):
            if not benchmarkRunning():
                break
            time.sleep(0.1)
        start = time.monotonic()
        p = subprocess.run([bench] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           preexec_fn=lambda: os.sched_setaffinity(0, cpus), timeout=600)
        wallMs = (time.monotonic() - start) * 1000
        if p.returncode != 1 or b"another benchmark is running" not in p.stderr:
            return p, wallMs
    return p, wallMs


def decimals(text):
    """The decimals a JSON number was written with."""
    return len(text.split(".")[1]) if "." in text else 0


def timedRuns(args):
    """One process: its runs' total elapsed milliseconds and the milliseconds
    of its own time they leave, after the checks of every try; None on a fault."""
    name = " ".join(args)
    p, wallMs = timedRun(args)
    if p.returncode != 0:
        fail(f"{name}: exit code {p.returncode}: {p.stderr.decode(errors='replace')}")
        return None
    # The numbers as written, to know the precision they were given to.
    result = json.loads(p.stdout, parse_float=lambda text: (float(text), decimals(text)),
                        parse_int=lambda text: (float(text), 0))
    runs = result["runs"] if "runs" in result else [result]
    wantRuns = int(args[args.index("--runs") + 1]) if "--runs" in args else 1
    if len(runs) != wantRuns:
        fail(f"{name}: {len(runs)} runs, want {wantRuns}")
        return None
    before = len(failures)
    totalMs = 0.0
    for i, run in enumerate(runs):
        (speed, speedDecimals), (elapsedMs, elapsedDecimals) = run["speed"], run["elapsed_ms"]
        totalMs += elapsedMs
        # The speed from the elapsed time as written, whether its last digit
        # was rounded (half a unit either way) or cut off (up to one unit more).
        step = 10.0 ** -elapsedDecimals
        highest = knownEighths * 8 / ((elapsedMs - step / 2) * 1000)
        lowest = knownEighths * 8 / ((elapsedMs + step) * 1000)
        half = 0.5 * 10.0 ** -speedDecimals
        if not lowest - half <= speed <= highest + half:
            fail(f"{name}, run {i + 1}: speed {speed} in {elapsedMs} ms, the known iterations give "
                 f"{lowest:.4f} to {highest:.4f}")
    # Each run's ticks are whole units of its last digit: up to one more per run than it lasted.
    resolutionMs = 10.0 ** -min(r["elapsed_ms"][1] for r in runs) * len(runs)
    print(f"{name}: the process took {wallMs:.3f} ms, its runs {totalMs:.3f} ms, "
          f"{wallMs - totalMs:.3f} ms outside them")
    if totalMs > wallMs + resolutionMs:
        fail(f"{name}: the runs' {totalMs} ms are more than the {wallMs:.3f} ms the process took")
    return None if len(failures) > before else wallMs - totalMs


one, three = ["--headless", "--json"], ["--headless", "--runs", "3", "--json"]
outsideOne = outsideThree = float("inf")
for attempt in range(1, tries + 1):
    a, b = timedRuns(one), timedRuns(three)
    if a is None or b is None:
        break
    outsideOne, outsideThree = min(outsideOne, a), min(outsideThree, b)
    startSound = outsideOne <= startAndExitMs
    extraMs = outsideThree - outsideOne
    clockSound = -noiseMs <= extraMs <= 2 * betweenRunsMs + noiseMs
    if startSound and clockSound:
        print(f"ok: one run leaves {outsideOne:.3f} ms of its process's time, three runs {outsideThree:.3f} ms")
        break
else:
    if not startSound:
        fail(f"one run left {outsideOne:.3f} ms of its process's time unaccounted for at the least of {tries} "
             f"tries, more than the {startAndExitMs:.0f} ms of a start and an end")
    if not clockSound:
        fail(f"three runs left {extraMs:+.3f} ms more of their process's time than one run at the least of "
             f"{tries} tries, not the {2 * betweenRunsMs:.0f} ms of the steps between runs (within "
             f"{noiseMs:.0f} ms): the runs' clock is not the test's")
if failures:
    sys.exit(1)
print("all checks passed")
