#!/usr/bin/env python3
"""One quick round of the kernel benchmark (kernel_speed --rounds 1): it ends
with 0, prints every view's line and the pass lines, every rate and ratio is a
positive number, and each ratio is the one its rates give.

Usage: kernel_speed_smoke.py KERNEL_SPEED [RUNNER...]   (RUNNER: tools/wine-run for the .exe)
"""
import re
import subprocess
import sys

program, runner = sys.argv[1], sys.argv[2:]
failures = []


def fail(what):
    print("FAIL:", what)
    failures.append(what)


def near(ratio, a, b):
    """The printed ratio (3 decimals) is a / b of the printed rates (1 decimal)."""
    want = a / b
    return abs(ratio - want) <= 0.0006 + want * (0.05 / a + 0.05 / b)


p = subprocess.run(runner + [program, "--rounds", "1"], capture_output=True, text=True, timeout=600)
print(p.stdout, end="")
if p.returncode != 0:
    fail(f"exit code {p.returncode}: {p.stderr.strip()}")
lines = p.stdout.splitlines()
number = r"([0-9]+\.[0-9]+)"

views = {}
for line in lines:
    m = re.fullmatch(rf"view ([0-7])   engine +{number}  scalar +{number} Miter/s  engine / scalar {number}", line)
    if m:
        views[int(m.group(1))] = [float(x) for x in m.groups()[1:]]
if sorted(views) != list(range(8)):
    fail(f"view lines for views {sorted(views)}, want 0 to 7")
for v, (engine, scalar, ratio) in sorted(views.items()):
    if min(engine, scalar, ratio) <= 0:
        fail(f"view {v}: a rate or ratio is not positive: {engine} {scalar} {ratio}")
    elif not near(ratio, engine, scalar):
        fail(f"view {v}: engine / scalar {ratio}, the rates give {engine / scalar:.3f}")

pattern = rf"pass     engine +{number}  scalar +{number}  ceiling +{number}  registers +{number} Miter/s \(best of 1\)"
passLine = [m for m in (re.fullmatch(pattern, line) for line in lines) if m]
if len(passLine) != 1:
    fail("no pass line of one round")
else:
    engine, scalar, ceiling, registers = (float(x) for x in passLine[0].groups())
    # name, the ratio's line, the rates it is of
    ratios = [("engine / scalar", rf"pass engine / scalar  {number} \(target 5\)", engine, scalar),
              ("engine / ceiling", rf"pass engine / ceiling {number}", engine, ceiling),
              ("engine / registers", rf"pass engine / registers {number} \(target 0\.87\)", engine, registers),
              ("ceiling / scalar", rf"ceiling / scalar      {number}", ceiling, scalar)]
    if min(engine, scalar, ceiling, registers) <= 0:
        fail(f"a pass rate is not positive: {passLine[0].group(0)}")
    for name, linePattern, a, b in ratios:
        found = [float(m.group(1)) for m in (re.fullmatch(linePattern, line) for line in lines) if m]
        if len(found) != 1:
            fail(f"no line for {name}")
        elif found[0] <= 0 or not near(found[0], a, b):
            fail(f"{name} {found[0]}, the rates give {a / b:.3f}")

if failures:
    sys.exit(1)
print("ok: one round, every rate and ratio positive and consistent")
