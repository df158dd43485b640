#!/usr/bin/env python3
"""Which view 6 a program carries: the product must hold the true xStart of
view 6 and never the miscomputing copy's, and the copy the other way round,
so the variant's definition reaches the copy and nothing else.

Usage: view_constant.py PROGRAM true|flipped
"""
import struct
import sys

program, want = sys.argv[1:3]
true = struct.pack("<Q", 0xBFBC37659CE7D7C0)
flipped = struct.pack("<Q", 0xBFBC27659CE7D7C0)
data = open(program, "rb").read()
has = {"true": true in data, "flipped": flipped in data}
other = "flipped" if want == "true" else "true"
if has[want] and not has[other]:
    print(f"ok {program}: view 6's {want} xStart only")
    sys.exit(0)
print(f"FAIL {program}: true xStart {'present' if has['true'] else 'absent'}, "
      f"flipped {'present' if has['flipped'] else 'absent'}; wanted the {want} one only")
sys.exit(1)
