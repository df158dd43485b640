#!/bin/bash
# The speed past what an int32_t of thousandths holds (2147483.647), as on
# thousands of processors: the program on two processors with its monotonic
# clock 10000 times slower (tests/e2e/slow_clock.cpp, preloaded). The report
# widens its speed field and keeps its other lines; the JSON has the same
# speed.
# Usage: speed_ceiling.sh ZRTBENCH SLOW_CLOCK_LIBRARY
set -u
unset DISPLAY WAYLAND_DISPLAY
bench=$1 slowClock=$2
source "$(dirname "$0")/../../tools/lib/bench.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
two=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:2])))")
[ "$(echo "$two" | tr ',' '\n' | wc -l)" -eq 2 ] || { echo "SKIP: needs two processors, has $two"; exit 77; }

text=$(runInTurn taskset -c "$two" env LD_PRELOAD="$slowClock" "$bench" --headless)
rc=$?
echo "$text"
[ $rc -eq 0 ] || fail "text: exit $rc"
speed=$(echo "$text" | sed -n 2p | sed -n 's/^Speed \[Million Iterations \/ Second\] : \([0-9]*\.[0-9]\{3\}\)$/\1/p')
[ -n "$speed" ] || fail "text: the speed line is \"$(echo "$text" | sed -n 2p)\""
python3 -c "import sys; sys.exit(0 if float('${speed:-0}') > 2147483.647 else 1)" || fail "text: speed $speed, not past the old ceiling"
echo "$text" | sed -n 4p | grep -q '^Logical CPU cores detected : 2  $' || fail "text: core count line"
echo "$text" | sed -n 6p | grep -q '^CPU Brand detected : ' || fail "text: brand line"
[ "$(echo "$text" | wc -l)" -eq 6 ] || fail "text: not six lines"

json=$(runInTurn taskset -c "$two" env LD_PRELOAD="$slowClock" "$bench" --headless --json)
rc=$?
[ $rc -eq 0 ] || fail "json: exit $rc"
got=$(echo "$json" | jsonEval '(d["valid"], d["speed"] > 2147483.647, d["report"][0].split(" : ")[1] == "%.3f" % d["speed"])' /dev/stdin)
[ "$got" = "(True, True, True)" ] || fail "json: valid, past the ceiling, the report's own speed: $got"
echo "ok: text $speed, json $(echo "$json" | jsonEval 'd["speed"]' /dev/stdin)"

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
