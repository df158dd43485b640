#!/usr/bin/python3
"""The calls between the code's files point one way. Reads the symbols of
each folder's static library (nm): a file depends on another where it uses a
function or a variable the other defines. Fails where files of one folder
depend on each other in a loop (two files that need each other are one job
split in two), and where a folder uses a later one of those named (driver/
never calls results/ or modes/, results/ never modes/). Prints the graph.
Usage: call_graph.py FOLDER=LIBRARY... (the folders in their order, each
one's library: driver=libzrt_driver.a results=libzrt_results.a ...)"""
from __future__ import annotations

import os
import re
import subprocess
import sys
from typing import Dict, List, Set, Tuple

# nm -P -A: "library.a[file.cpp.o]: symbol TYPE ...". A definition of a
# function or a variable of a file's own, not one an inline function or a
# template leaves in every file that uses it (W, V, u).
LINE = re.compile(r"^.*\[(?P<member>[^\]]+)\.o\]: (?P<symbol>\S+) (?P<kind>\S)")
DEFINED = set("TDBRGS")


def symbols_of(library: str) -> Tuple[Dict[str, Set[str]], Dict[str, Set[str]]]:
    """By file of `library`: the symbols it defines and those it uses from elsewhere."""
    listing = subprocess.run(["nm", "-P", "-A", "-g", library], capture_output=True, text=True, check=True)
    defines: Dict[str, Set[str]] = {}
    uses: Dict[str, Set[str]] = {}
    for line in listing.stdout.splitlines():
        found = LINE.match(line)
        if not found:
            continue
        member, symbol, kind = found["member"], found["symbol"], found["kind"]
        defines.setdefault(member, set())
        uses.setdefault(member, set())
        if kind == "U":
            uses[member].add(symbol)
        elif kind in DEFINED:
            defines[member].add(symbol)
    return defines, uses


def readable(symbol: str) -> str:
    """A symbol as the source names it (c++filt), for a failure's line."""
    shown = subprocess.run(["c++filt", symbol], capture_output=True, text=True)
    return shown.stdout.strip() or symbol


def loops(files: List[str], edges: Dict[str, Set[str]]) -> List[List[str]]:
    """The groups of files that reach each other (Tarjan's strongly connected
    components of more than one file, or of one that depends on itself)."""
    index: Dict[str, int] = {}
    low: Dict[str, int] = {}
    stack: List[str] = []
    on_stack: Set[str] = set()
    found: List[List[str]] = []

    def visit(file: str) -> None:
        index[file] = low[file] = len(index)
        stack.append(file)
        on_stack.add(file)
        for other in sorted(edges.get(file, ())):
            if other not in index:
                visit(other)
                low[file] = min(low[file], low[other])
            elif other in on_stack:
                low[file] = min(low[file], index[other])
        if low[file] == index[file]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == file:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for file in files:
        if file not in index:
            visit(file)
    return found


def main() -> int:
    folders: List[Tuple[str, str]] = []
    for argument in sys.argv[1:]:
        name, _, library = argument.partition("=")
        if not library or not os.path.isfile(library):
            print("usage: call_graph.py FOLDER=LIBRARY...; no library %r" % library, file=sys.stderr)
            return 2
        folders.append((name, library))
    if not folders:
        print("usage: call_graph.py FOLDER=LIBRARY...", file=sys.stderr)
        return 2
    owner: Dict[str, Tuple[int, str]] = {}  # symbol -> (folder's place, file)
    uses_of: Dict[Tuple[int, str], Set[str]] = {}
    for place, (name, library) in enumerate(folders):
        defines, uses = symbols_of(library)
        for file, symbols in defines.items():
            for symbol in symbols:
                owner[symbol] = (place, file)
        for file, symbols in uses.items():
            uses_of[(place, file)] = symbols
    failures = 0
    print("call graph (file -> the files of ours it calls or whose variables it uses):")
    for place, (name, _) in enumerate(folders):
        files = sorted(file for (p, file) in uses_of if p == place)
        edges: Dict[str, Set[str]] = {file: set() for file in files}
        for file in files:
            for symbol in sorted(uses_of[(place, file)]):
                if symbol not in owner:
                    continue  # the kernel's, the platform's, the C++ library's
                other_place, other = owner[symbol]
                if other_place == place:
                    edges[file].add(other)
                else:
                    target = "%s/%s" % (folders[other_place][0], other)
                    edges[file].add(target)
                    if other_place > place:
                        print("FAIL: %s/%s uses %s of %s, a folder that depends on it" % (name, file, readable(symbol), target))
                        failures += 1
        for file in files:
            print("  %s/%s -> %s" % (name, file, ", ".join(sorted(edges[file])) or "(none of ours)"))
        for group in loops(files, edges):
            print("FAIL: the files of %s/ %s call each other in a loop" % (name, ", ".join(group)))
            failures += 1
    if failures == 0:
        print("passed: no loop of calls between the files of %s; the calls between folders point one way"
              % ", ".join(name + "/" for name, _ in folders))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
