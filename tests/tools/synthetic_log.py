#!/usr/bin/python3
"""Writes the log of a long screen of a server that no test machine has:
N processors (2 packages, complexes of 8 cores, two threads a core numbered
n and n + N/2), CYCLES cycles in the alternate order, one processor 20 %
slow, and failed turns, each processor skipped after its failure, as the
program logs them. Prints the failed turns, "PROCESSOR:CYCLE" each.
Usage: synthetic_log.py N CYCLES LOG"""
import datetime
import json
import random
import sys


def place(processor, count):
    cores = count // 2
    core = processor % cores
    return {"core": core, "thread": processor // cores, "complex": core // 8, "package": core * 2 // cores}


def write(count, cycles, path):
    rng = random.Random(count * 1000 + cycles)
    slow = count // 3
    failing = {(count - 5, 1), (count // 2 + 1, cycles)}
    if count >= 128:
        failing |= {(7, 2 if cycles >= 2 else 1), (count // 4, 1)}
    start = datetime.datetime(2027, 1, 2, 12, 0, 0)
    now = start
    stamp = lambda: now.strftime("%Y-%m-%dT%H:%M:%SZ")
    lines = [{"type": "machine", "time": stamp(), "caption": "Zelvik Mandelbrot Benchmark V 2.71R-32b-MT_SSE4.1",
              "brand": "Synthetic server", "microcode": "0x1", "kernel": "6.1.0", "processors": count,
              "turn_seconds": 360, "cycles": cycles, "order": "alternate", "topology": "caches"}]
    failed = set()
    for cycle in range(1, cycles + 1):
        for position, processor in enumerate(sorted(range(count), key=lambda p: (place(p, count)["thread"], p % 8,
                                                                               p // 8))):
            if processor in failed:
                continue
            where = place(processor, count)
            speed = 1000.0 * (0.8 if processor == slow else 1.0) * rng.uniform(0.99, 1.01)
            turn = {"type": "turn", "time": stamp(), "cycle": cycle, "position": position, "processor": processor}
            turn.update(where)
            turn.update({"seconds": 360.0, "runs": 40, "speed": round(speed, 3), "valid": True, "interrupted": False,
                         "mce": 0, "dfr": 0, "thr": 0, "trm": 0,
                         "temperature_lowest": 50.0, "temperature_highest": round(60 + 15 * rng.random(), 2)})
            if (processor, cycle) in failing:
                turn.update({"valid": False, "check": "Result check : FAILED at view 3 row 211 on processor %d: "
                                                      "counted 1, expected 2" % processor,
                             "failed_view": 3, "failed_row": 211, "retries": 5, "retries_failed": 2})
                failed.add(processor)
            lines.append(turn)
            now += datetime.timedelta(seconds=360)
    with open(path, "w") as log:
        for line in lines:
            log.write(json.dumps(line, separators=(",", ":")) + "\n")
    return sorted(failing, key=lambda f: (f[1], f[0]))


if __name__ == "__main__":
    for processor, cycle in write(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]):
        print("%d:%d" % (processor, cycle))
