#!/usr/bin/python3
"""A stand-in for Slurm's commands and zrtbench, for zrtbench-fleet's tests on
one machine without daemons: linked as sbatch, srun, squeue, scancel, sinfo,
scontrol, sacct and zrtbench into a folder on the PATH, it acts by its name.

Its state is the folder $FAKE_SLURM:
  nodes            "NAME STATE PARTITION" lines, as sinfo -N lists them
  pending          node names whose jobs stay pending (reason Resources)
  jobs/ID          a job: {"state", "nodes", "pid"}
  calls            every command's arguments, one line a call (JSON)
  answers/NODE.out what zrtbench prints on NODE (bytes), .err on stderr,
  answers/NODE.do  what it does: "hang", "endless" (output without end), "exit N"
A batch job runs its script at once, detached, with SLURM_JOB_ID and
SLURM_JOB_NODELIST; srun runs its command once a node with SLURMD_NODENAME;
scancel sends the job's processes SIGTERM, then SIGKILL 5 s later.
"""

import json
import os
import re
import signal
import subprocess
import sys
import time

state = os.environ["FAKE_SLURM"]
name = os.path.basename(sys.argv[0])
args = sys.argv[1:]


def record() -> None:
    with open(os.path.join(state, "calls"), "a") as calls:
        calls.write(json.dumps([name] + args) + "\n")


def job_path(job: str) -> str:
    return os.path.join(state, "jobs", job)


def read_job(job: str) -> dict:
    with open(job_path(job)) as f:
        return json.load(f)


def write_job(job: str, data: dict) -> None:
    with open(job_path(job) + ".tmp", "w") as f:
        json.dump(data, f)
    os.rename(job_path(job) + ".tmp", job_path(job))


def option(prefix: str) -> str:
    for arg in args:
        if arg.startswith(prefix + "="):
            return arg.split("=", 1)[1]
    return ""


def expand(expression: str) -> list:
    names = []
    for part in re.findall(r"[^,\[]+(?:\[[^\]]*\])?", expression):
        match = re.match(r"^([^\[]*)\[([^\]]*)\]$", part)
        if not match:
            names.append(part)
            continue
        for piece in match.group(2).split(","):
            low, _, high = piece.partition("-")
            for number in range(int(low), int(high or low) + 1):
                names.append("%s%d" % (match.group(1), number))
    return names


def sbatch() -> int:
    script = args[-1]
    nodes = expand(option("--nodelist"))
    with open(os.path.join(state, "counter"), "a+") as counter:
        counter.seek(0)
        job = str(100 + len(counter.read()))
        counter.write(".")
    pending = open(os.path.join(state, "pending")).read().split() if os.path.exists(os.path.join(state, "pending")) else []
    if any(node in pending for node in nodes):
        write_job(job, {"state": "PENDING", "nodes": nodes, "pid": None})
    else:
        write_job(job, {"state": "RUNNING", "nodes": nodes, "pid": None})
        env = dict(os.environ, SLURM_JOB_ID=job, SLURM_JOB_NODELIST=",".join(nodes))
        runner = subprocess.Popen([sys.executable, os.path.realpath(__file__), job, script], env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True, executable=sys.executable)
        data = read_job(job)
        data["pid"] = runner.pid
        write_job(job, data)
    print(job)
    return 0


def run_job(job: str, script: str) -> int:
    """The job's own process: its script, then COMPLETED unless it was cancelled meanwhile."""
    code = subprocess.call(["sh", script])
    data = read_job(job)
    if data["state"] == "RUNNING":
        data["state"] = "COMPLETED" if code == 0 else "FAILED"
        write_job(job, data)
    return 0


def srun() -> int:
    at = next(i for i, arg in enumerate(args) if not arg.startswith("-"))
    command, pattern = args[at:], option("--output")
    children = []
    for node in os.environ["SLURM_JOB_NODELIST"].split(","):
        out = open(pattern.replace("%j", os.environ["SLURM_JOB_ID"]).replace("%N", node), "wb")
        children.append(subprocess.Popen(command, env=dict(os.environ, SLURMD_NODENAME=node, SLURM_STEP_ID="0"),
                                         stdout=out, stderr=out))
    signal.signal(signal.SIGTERM, lambda *_: [c.send_signal(signal.SIGTERM) for c in children])
    for child in children:
        while True:
            try:
                child.wait()
                break
            except InterruptedError:
                pass
    return 0


def squeue() -> int:
    jobs = args[args.index("-j") + 1].split(",")
    for job in jobs:
        if os.path.exists(job_path(job)):
            data = read_job(job)
            print("%s|%s|%s" % (job, data["state"], "Resources" if data["state"] == "PENDING" else "None"))
    return 0


def scancel() -> int:
    for job in args:
        data = read_job(job)
        if data["state"] not in ("PENDING", "RUNNING"):
            continue
        data["state"] = "CANCELLED"
        write_job(job, data)
        if data["pid"]:
            try:
                os.killpg(data["pid"], signal.SIGTERM)
            except ProcessLookupError:
                continue
            if os.fork() == 0:
                time.sleep(5)
                try:
                    os.killpg(data["pid"], signal.SIGKILL)
                except ProcessLookupError:
                    pass
                os._exit(0)
    return 0


def sinfo() -> int:
    partition = args[args.index("-p") + 1] if "-p" in args else None
    form = args[args.index("-o") + 1]
    for line in open(os.path.join(state, "nodes")):
        node, node_state, node_partition = line.split()
        if partition in (None, node_partition):
            print(form.replace("%N", node).replace("%t", node_state).replace("%P", node_partition))
    return 0


def zrtbench() -> int:
    node = os.environ["SLURMD_NODENAME"]
    base = os.path.join(state, "answers", node)
    do = open(base + ".do").read().split() if os.path.exists(base + ".do") else []
    if os.path.exists(base + ".err"):
        sys.stderr.buffer.write(open(base + ".err", "rb").read())
        sys.stderr.flush()
    if do[:1] == ["hang"]:
        time.sleep(3600)
    if do[:1] == ["endless"]:
        line = b'{"valid": true, "padding": "' + b"x" * 65000 + b'"}\n'
        while True:
            sys.stdout.buffer.write(line)
    if os.path.exists(base + ".out"):
        sys.stdout.buffer.write(open(base + ".out", "rb").read())
    return int(do[1]) if do[:1] == ["exit"] else 0


if __name__ == "__main__":
    if name == "fake_slurm.py":
        sys.exit(run_job(*args))
    record()
    if name == "scontrol":
        print("\n".join(expand(args[2])))
        sys.exit(0)
    if name == "sacct":
        print("sacct: error: Slurm accounting storage is disabled", file=sys.stderr)
        sys.exit(1)
    sys.exit({"sbatch": sbatch, "srun": srun, "squeue": squeue, "scancel": scancel, "sinfo": sinfo,
              "zrtbench": zrtbench}[name]())
