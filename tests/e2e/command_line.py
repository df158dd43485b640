#!/usr/bin/env python3
"""The Linux program's command line, headless, as scripts and users run it.

- Options that end at once (help, version, every refusal): their exit code and
  output, within a second and without a run.
- No arguments, and --headless: the report byte for byte as the golden file
  holds it, apart from the speed digits (and the processor's brand and count).
- --json read by a real JSON parser, its figures against the report it carries
  and against each other; --runs 3 --json: three runs and their median; the
  miscomputing copy's --json (view 6 from a flipped constant): an invalid
  run, its failed view, pass and sums, exit code 3.
- --json on a processor without SSE4.1 (emulated): the refusal as JSON.
- The progress line: on standard error where that is a terminal, nothing
  where it is a file.

Usage: command_line.py ZRTBENCH ZRTPROBE GOLDEN_REPORT ZRTBENCH_MISCOMPUTING
"""
import json
import os
import pty
import re
import select
import subprocess
import sys
import time

bench, probe, goldenPath, miscomputing = sys.argv[1:5]
caption = "Zelvik Mandelbrot Benchmark V 2.71R-32b-MT_SSE4.1"
knownPassSum = 998923940
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
# Two processors at most: a whole run then costs the same on every machine.
cpus = sorted(os.sched_getaffinity(0))[:2]
failures = []


def fail(what):
    print("FAIL:", what)
    failures.append(what)


def benchmarkRunning():
    """True while a run of the program holds the machine (its abstract socket)."""
    with open("/proc/net/unix") as f:
        return any(line.rstrip().endswith(" @zrtbench-run") for line in f)


def awaitTurn():
    """One run per machine: a run started while another holds it ends at once.
    Waits for its turn, ten minutes at most."""
    for _ in range(6000):
        if not benchmarkRunning():
            return
        time.sleep(0.1)


def runInTurn(command, stderr=subprocess.PIPE, **options):
    """The command once it has the machine, started again where it found the
    machine taken all the same. A file for standard error is rewound each try."""
    for _ in range(100):
        awaitTurn()
        if stderr not in (subprocess.PIPE, None):
            stderr.seek(0)
            stderr.truncate()
        p = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=stderr,
                           preexec_fn=lambda: os.sched_setaffinity(0, cpus), **options)
        if stderr is subprocess.PIPE:
            said = p.stderr
        elif stderr not in (None,):
            stderr.seek(0)
            said = stderr.read()
        else:
            said = b""
        if p.returncode != 1 or b"another benchmark is running" not in said:
            return p
    return p


def run(args, timeout=300, stderr=subprocess.PIPE):
    return runInTurn([bench] + args, stderr=stderr, timeout=timeout)


# --- Options that end at once ------------------------------------------------------
# args, exit code, a pattern standard output must match, one that standard error must.
quick = [
    (["--help"], 0, r"^Usage: zrtbench .*--runs N.*Exit status", r"^$"),
    (["-h"], 0, r"^Usage: zrtbench ", r"^$"),
    (["--version"], 0, "^" + re.escape(caption) + r"\nbuilt with \S+ .* for 64-bit Linux\n$", r"^$"),
    (["--json", "--help"], 0, r"^Usage: zrtbench ", r"^$"),
    (["--bogus"], 2, r"^$", r"^zrtbench: unknown option '--bogus' \(see zrtbench --help\)\n$"),
    (["--headless", "-x"], 2, r"^$", r"'-x'.*--help\)\n$"),
    (["--json", "report"], 2, r"^$", r"unexpected argument 'report'.*--help\)\n$"),
    (["--runs"], 2, r"^$", r"^zrtbench: --runs needs .*--help\)\n$"),
    (["--runs", "0"], 2, r"^$", r"--runs .*'0'.*--help\)\n$"),
    (["--runs", "two"], 2, r"^$", r"--runs .*'two'.*--help\)\n$"),
    (["--runs", "1001", "--json"], 2, r"^$", r"--runs .*'1001'.*--help\)\n$"),
    (["--runs=", "--headless"], 2, r"^$", r"--runs .*--help\)\n$"),
    # The run has two processors: --threads names that range.
    (["--threads", "3"], 2, r"^$", r"^zrtbench: --threads takes a whole number from 1 to 2, not '3' .*--help\)\n$"),
    (["--json", "--threads", "0"], 2, r"^$", r"from 1 to 2, not '0'"),
    (["--threads"], 2, r"^$", r"^zrtbench: --threads needs .*--help\)\n$"),
]
for args, code, outPattern, errPattern in quick:
    name = " ".join(args)
    before = len(failures)
    try:
        # A whole run takes seconds: ending within one is ending without one.
        # They claim nothing, so they go on while another run holds the machine.
        p = subprocess.run([bench] + args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1,
                           preexec_fn=lambda: os.sched_setaffinity(0, cpus))
    except subprocess.TimeoutExpired:
        fail(f"{name}: still running after a second")
        continue
    out, err = p.stdout.decode(), p.stderr.decode()
    if p.returncode != code:
        fail(f"{name}: exit code {p.returncode}, want {code}")
    if not re.search(outPattern, out, re.S):
        fail(f"{name}: standard output {out!r}")
    if not re.search(errPattern, err, re.S):
        fail(f"{name}: standard error {err!r}")
    if "Speed [" in out:
        fail(f"{name}: a report was printed")
    if len(failures) == before:
        print(f"ok {name}: exit {p.returncode}")

# --- The report, byte for byte ----------------------------------------------------
brand = subprocess.run([probe], capture_output=True).stdout.split(b"\n")[2][len(b"brand "):]


def masked(report, what):
    """The report with its speed field, core field and brand replaced by
    placeholders, each checked first for the form it must have."""
    lines = report.split(b"\n")
    speedPrefix = b"Speed [Million Iterations / Second] : "
    corePrefix = b"Logical CPU cores detected : "
    brandPrefix = b"CPU Brand detected : "
    if len(lines) < 6 or not lines[1].startswith(speedPrefix) or not lines[3].startswith(corePrefix):
        fail(f"{what}: not a report: {report!r}")
        return report
    speed = lines[1][len(speedPrefix):]
    # Offsets 38 to 48: the digits, the point, three decimals, blanks to fill.
    if not re.fullmatch(rb"[0-9]+\.[0-9]{3} *", speed) or len(speed) != 11:
        fail(f"{what}: speed field {speed!r}")
    lines[1] = speedPrefix + b"@SPEED@"
    if lines[3][len(corePrefix):] != b"%-3d" % len(cpus):
        fail(f"{what}: core field {lines[3][len(corePrefix):]!r}, want {len(cpus)}")
    lines[3] = corePrefix + b"@CORES@"
    if lines[5] != brandPrefix + brand:
        fail(f"{what}: brand line {lines[5]!r}, the probe reads {brand!r}")
    lines[5] = brandPrefix + b"@BRAND@"
    return b"\n".join(lines)


# The one line a sound run may add on a shared machine: that other work held
# its workers up. Any other note, or any other text, is a fault.
disturbedNote = r"Run disturbed : workers ran [0-9]+\.[0-9] % of their time"


def splitNotes(report):
    """The six lines of the report and the note lines after it, which must be
    the disturbed note alone, each after a blank line, or nothing."""
    lines = report.split(b"\n")
    head = b"\n".join(lines[:6]) + b"\n"
    rest = lines[6:]
    notes = [line.decode(errors="replace") for line in rest[1::2]]
    if rest and (rest[-1] != b"" or any(line != b"" for line in rest[0:-1:2])):
        return head, None
    if len(notes) > 1 or any(not re.fullmatch(disturbedNote, n) for n in notes):
        return head, None
    return head, notes


golden = open(goldenPath, "rb").read()
for args in ([], ["--headless"]):
    name = " ".join(args) or "no arguments"
    p = run(args)
    if p.returncode != 0:
        fail(f"{name}: exit code {p.returncode}")
    head, notes = splitNotes(p.stdout)
    if notes is None or masked(head, name) != golden:
        fail(f"{name}: the report differs from the golden one:\n{p.stdout!r}\n{golden!r}")
    else:
        print(f"ok {name}: the report is the golden one" + (f" (and the note {notes[0]!r})" if notes else ""))


# --- JSON ------------------------------------------------------------------------------
def speedOf(reportLines):
    m = re.fullmatch(r"Speed \[Million Iterations / Second\] : ([0-9]+\.[0-9]{3}) *", reportLines[0])
    return float(m.group(1)) if m else None


def checkRun(run, what):
    """One run's figures: a sound run, its speed the one its report shows and
    the one its iterations and milliseconds give."""
    if run.get("valid") is not True or run.get("iterations") != 10 * knownPassSum:
        fail(f"{what}: valid {run.get('valid')}, iterations {run.get('iterations')}")
    if run.get("workers") != len(cpus):
        fail(f"{what}: workers {run.get('workers')}, want {len(cpus)}")
    notes = run.get("notes")
    if notes != [] and not (len(notes) == 1 and re.fullmatch(disturbedNote, notes[0]) and run.get("disturbed")):
        fail(f"{what}: notes {notes}")
    if notes:
        print(f"note {what}: {notes[0]}")
    if speedOf(run["report"]) != run["speed"]:
        fail(f"{what}: speed {run['speed']}, the report shows {run['report'][0]!r}")
    # The iterations counted (one eighth of each pass, times eight) over the
    # run's time to the microsecond, to the rounding of both.
    iterations = 8 * 10 * (knownPassSum >> 3)
    want = iterations / (run["elapsed_ms"] * 1000)
    if abs(run["speed"] - want) > want * 0.0005:
        fail(f"{what}: speed {run['speed']} from {run['elapsed_ms']} ms, want {want:.3f}")
    for key in ("workers_wanted", "cpu_quota", "failed_view", "failed_pass"):
        if key in run:
            fail(f"{what}: a note where none applies: {key}")


def checkMachine(result, what):
    if result.get("caption") != caption:
        fail(f"{what}: caption {result.get('caption')!r}")
    if result.get("logical_processors") != len(cpus) or result.get("threads") != len(cpus):
        fail(f"{what}: logical_processors {result.get('logical_processors')}, threads {result.get('threads')}")
    if result.get("brand") != brand.decode(errors="replace").rstrip(" \0"):
        fail(f"{what}: brand {result.get('brand')!r}")


p = run(["--json"])
try:
    result = json.loads(p.stdout)
    checkMachine(result, "--json")
    checkRun(result, "--json")
    # The report it carries is the text report of the run, line by line.
    text = caption + "\n" + "\n\n".join(result["report"][:3]) + "\n"
    if masked(text.encode(), "--json report") != golden:
        fail(f"--json: its report is not the text report: {result['report']}")
    print(f"ok --json: {result['speed']} in {result['elapsed_ms']} ms")
except (ValueError, KeyError, TypeError) as e:
    fail(f"--json: {e}: {p.stdout!r}")

# One worker on the first of the two processors: the single-processor score.
p = run(["--json", "--threads", "1"])
try:
    result = json.loads(p.stdout)
    if (p.returncode, result.get("threads"), result.get("workers"), result.get("logical_processors")) != (
            0, 1, 1, len(cpus)):
        fail(f"--threads 1: exit {p.returncode}, threads {result.get('threads')}, workers {result.get('workers')}, "
             f"logical_processors {result.get('logical_processors')}")
    elif result["report"][1] != "Logical CPU cores detected : 1  " or not result["valid"]:
        fail(f"--threads 1: report {result['report']}, valid {result['valid']}")
    else:
        print(f"ok --threads 1: {result['speed']} in {result['elapsed_ms']} ms")
except (ValueError, KeyError, TypeError) as e:
    fail(f"--threads 1: {e}: {p.stdout!r}")

p = runInTurn([miscomputing, "--json"], timeout=300)
try:
    result = json.loads(p.stdout)
    checkMachine(result, "miscomputing --json")
    # The first row of view 6 that differs, named with the processor that rendered it.
    note = (f"Result check : FAILED at view 6 row {result.get('failed_row')} on processor "
            f"{result.get('failed_processor')}: counted {result.get('counted_sum')}, expected {result.get('expected_sum')}")
    if p.returncode != 3:
        fail(f"miscomputing --json: exit code {p.returncode}, want 3")
    if (result["valid"], result.get("failed_view"), result.get("failed_pass")) != (False, 6, 1) or \
            result.get("counted_sum") in (None, result.get("expected_sum")) or \
            result.get("failed_processor") not in cpus or not 0 <= result.get("failed_row", -1) < 600:
        fail(f"miscomputing --json: {result}")
    # The check's line first; on a shared machine the disturbed note may follow.
    notes = result["notes"]
    if notes[:1] != [note] or len(notes) > 2 or not all(re.fullmatch(disturbedNote, n) for n in notes[1:]):
        fail(f"miscomputing --json: notes {notes}")
    elif result["report"][3:] != notes:
        fail(f"miscomputing --json: notes {notes} not those of the report {result['report']}")
    elif speedOf(result["report"]) != result["speed"]:
        fail(f"miscomputing --json: speed {result['speed']} not the report's")
    else:
        print(f"ok miscomputing --json: invalid, view 6 row {result.get('failed_row')} on processor "
              f"{result.get('failed_processor')} counted {result.get('counted_sum')}")
except (ValueError, KeyError, TypeError) as e:
    fail(f"miscomputing --json: {e}: {p.stdout!r}")

errFile = open(os.path.join(os.environ.get("TMPDIR", "/tmp"), f"zrt-cli-{os.getpid()}.err"), "w+b")
p = run(["--runs", "3", "--json"], stderr=errFile)
errFile.seek(0)
errText = errFile.read()
os.unlink(errFile.name)
if errText != b"":
    fail(f"--runs 3 --json: standard error is a file, yet it got {errText!r}")
try:
    result = json.loads(p.stdout)
    checkMachine(result, "--runs 3 --json")
    runs = result["runs"]
    if len(runs) != 3:
        fail(f"--runs 3 --json: {len(runs)} runs")
    for i, r in enumerate(runs):
        checkRun(r, f"--runs 3 --json, run {i + 1}")
    speeds = sorted(r["speed"] for r in runs)
    if (result["speed"], result["speed_lowest"], result["speed_highest"]) != (speeds[1], speeds[0], speeds[2]):
        fail(f"--runs 3 --json: median {result['speed']}, lowest {result['speed_lowest']}, highest "
             f"{result['speed_highest']} of {speeds}")
    if abs(result["spread_percent"] - 100 * (speeds[2] - speeds[0]) / speeds[1]) > 0.006:
        fail(f"--runs 3 --json: spread {result['spread_percent']}")
    if result["valid"] is not True:
        fail("--runs 3 --json: not valid")
    print(f"ok --runs 3 --json: {speeds}, median {result['speed']}")
except (ValueError, KeyError, TypeError, IndexError) as e:
    fail(f"--runs 3 --json: {e}: {p.stdout!r}")

# --- The refusal as JSON, under an emulated processor without SSE4.1 -------------------
try:
    p = runInTurn(["qemu-x86_64", "-cpu", "qemu64", bench, "--json"], timeout=120)
    refusal = json.loads(p.stdout)
    if p.returncode != 0 or refusal != {"caption": caption, "refusal": "Sorry, your CPU does not support SSE4.1..."}:
        fail(f"--json without SSE4.1: exit code {p.returncode}, {refusal}")
    else:
        print("ok --json without SSE4.1: the refusal as JSON")
except FileNotFoundError:
    fail("qemu-x86_64 not installed (tools/install-deps installs it)")
except ValueError as e:
    fail(f"--json without SSE4.1: {e}: {p.stdout!r}")

# --- Progress on a terminal ------------------------------------------------------------
awaitTurn()
master, slave = pty.openpty()
proc = subprocess.Popen([bench, "--headless", "--runs", "2"], env=env, stdout=subprocess.PIPE, stderr=slave,
                        preexec_fn=lambda: os.sched_setaffinity(0, cpus))
os.close(slave)
terminal = b""
while True:
    ready, _, _ = select.select([master], [], [], 300)
    if not ready:
        break
    try:
        chunk = os.read(master, 4096)
    except OSError:  # the other end closed: the program has ended
        break
    if not chunk:
        break
    terminal += chunk
out = proc.stdout.read().decode()
proc.wait(timeout=300)
if proc.returncode != 0:
    fail(f"progress: exit code {proc.returncode}")
shown = terminal.split(b"\r")
for want in (b"run 1/2  pass 1/10  view 7  ", b"run 1/2  pass 10/10  view 0  ", b"run 2/2  pass 5/10  view 3  "):
    if not any(line.startswith(want) for line in shown):
        fail(f"progress: no line {want!r} on the terminal")
if b"\n" in terminal:
    fail("progress: the line does not stay on one line")
if not terminal.endswith(b"\r\x1b[K"):
    fail(f"progress: the line is not erased at the end: {terminal[-40:]!r}")
if "pass" in out or "\r" in out:
    fail("progress: it went to standard output")
m = re.fullmatch(re.escape(caption) + r"\n" +
                 r"Run 1 of 2 : ([0-9]+\.[0-9]{3}) M iterations/s in [0-9]+ ms\n(?:  " + disturbedNote + r"\n)?" +
                 r"Run 2 of 2 : ([0-9]+\.[0-9]{3}) M iterations/s in [0-9]+ ms\n(?:  " + disturbedNote + r"\n)?" +
                 r"\nMedian speed \[Million Iterations / Second\] : ([0-9]+\.[0-9]{3})\n" +
                 r"Lowest : ([0-9.]+)\nHighest : ([0-9.]+)\nSpread : [0-9]+\.[0-9]{2} % of the median\n" +
                 r"\nLogical CPU cores detected : %d\n\nCPU Brand detected : .*\n" % len(cpus), out)
if not m:
    fail(f"--headless --runs 2: text {out!r}")
else:
    a, b, median, lowest, highest = (round(float(x) * 1000) for x in m.groups())
    if (lowest, highest) != (min(a, b), max(a, b)) or abs(median - (a + b) / 2) > 0.5:
        fail(f"--headless --runs 2: summary of {a} and {b}: {median}, {lowest}, {highest}")
print(f"ok progress: {len(shown)} lines on the terminal, none on standard output")

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("all checks passed")
