#!/usr/bin/python3
"""The health check's time and memory on the slowest metrics files within
its bounds: each kind of file filled to the size, line, label and sample
bounds the check reads (taken from the check itself), and the whole check
run on each as slurmd runs it (a process, --dry-run). Each file holds a
sound result, whose scontrol call fails at once (no scontrol on the PATH),
so the time is the file's: opening, reading, parsing and the verdict.
Prints the best of ROUNDS runs of each file: seconds and peak resident
memory (an upper bound: it counts this process's pages the check is forked
from).

Usage: bench/healthcheck_files.py [ROUNDS]   (from the source tree)
"""

from __future__ import annotations

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time
from typing import Callable, List, Optional, Tuple

HERE = os.path.dirname(os.path.realpath(__file__))
TOOL = os.path.join(HERE, "..", "tools", "zrtbench-healthcheck")


def load_check():
    loader = importlib.machinery.SourceFileLoader("zrtbench_healthcheck", TOOL)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    sys.modules[loader.name] = module
    loader.exec_module(module)
    return module


def fill(check, sample: Callable[[int], str], filler: Optional[str] = None) -> str:
    """A sound result's head, then samples (sample(i)) up to the sample bound,
    then filler lines, all within the size and line bounds."""
    head = ["zrtbench_valid 1\n", "zrtbench_running 0\n",
            "zrtbench_last_result_timestamp_seconds %d\n" % (time.time() - 60)]
    out, size = list(head), sum(map(len, head))
    lines_cap = check.MAX_LINES - 1
    while len(out) < (check.MAX_SAMPLES if filler else lines_cap):
        line = sample(len(out))
        if size + len(line) > check.MAX_FILE_BYTES:
            break
        out.append(line)
        size += len(line)
    if filler:
        room = min(lines_cap - len(out), (check.MAX_FILE_BYTES - size) // len(filler))
        out.append(filler * room)
    return "".join(out)


def kinds(check) -> List[Tuple[str, Callable[[], str]]]:
    labels = check.MAX_LABELS
    width = (check.MAX_LINE_BYTES - 40) // labels - 6
    value = "v" * width
    escaped = "\\n" * (width // 2)
    many = lambda i, text: "zrtbench_l{" + ",".join('a%d="%s"' % (k, text if k else i) for k in range(labels)) + "} 1\n"
    return [
        ("the most short samples, then comments", lambda: fill(check, lambda i: 'zrtbench_a{cpu="%d"} 1\n' % i, "#\n")),
        ("the most short samples, then long comments",
         lambda: fill(check, lambda i: 'zrtbench_a{cpu="%d"} 1\n' % i, "#" * (check.MAX_LINE_BYTES - 1) + "\n")),
        ("the most failures, four labels each, then comments",
         lambda: fill(check, lambda i: 'zrtbench_miscomputation{cpu="%d",view="7",row="%d",pass="1"} 1\n' % (i, i), "#\n")),
        ("the most labels, the longest lines", lambda: fill(check, lambda i: many(i, value))),
        ("the most labels, every character escaped", lambda: fill(check, lambda i: many(i, escaped))),
        ("the most lines, all empty", lambda: fill(check, lambda i: "\n")),
        ("the longest comment lines", lambda: fill(check, lambda i: "#" * (check.MAX_LINE_BYTES - 1) + "\n")),
    ]


def run_once(path: str) -> Tuple[float, int, str]:
    """(seconds, peak resident kB, the line it said) of one check of `path`."""
    env = dict(os.environ, SLURMD_NODENAME="n1", PATH="/nonexistent")
    owner = [] if os.geteuid() == 0 else ["--owner", str(os.geteuid())]
    with tempfile.TemporaryFile() as err:
        start = time.monotonic()
        child = subprocess.Popen([sys.executable, TOOL, "--metrics", path, "--dry-run"] + owner, env=env,
                                 stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        took = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        said = err.read().decode(errors="replace").strip()
    return took, usage.ru_maxrss, said


def main() -> int:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    check = load_check()
    work = tempfile.mkdtemp(prefix="zrt-healthcheck-bench-%d-" % os.getpid())
    try:
        print("%-52s %10s %8s %9s  %s" % ("file", "bytes", "seconds", "peak MB", "what it said"))
        worst = 0.0
        for what, make in kinds(check):
            path = os.path.join(work, "zrtbench.prom")
            text = make()
            size = len(text.encode())
            with open(path, "w") as out:
                out.write(text)
            # Not in this process when the check forks from it.
            del text
            best = min(run_once(path) for _ in range(rounds))
            worst = max(worst, best[0])
            print("%-52s %10d %8.2f %9.0f  %s" % (what, size, best[0], best[1] / 1024, best[2][-60:]))
        print("slowest: %.2f s (the best of %d rounds each)" % (worst, rounds))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
