#!/bin/bash
# The miscomputing copy of the program (view 6 rendered from a flipped
# constant) as a user runs it, headless on two processors: the report keeps
# its layout and speed and gets the result check's line, naming view 6 of the
# first pass with the sum it counted and the known one, and the exit code is 3.
# Usage: result_check_program.sh ZRTBENCH_MISCOMPUTING
set -u
unset DISPLAY WAYLAND_DISPLAY
bench=$1
caption='Zelvik Mandelbrot Benchmark V 2.71R-32b-MT_SSE4.1'
source "$(dirname "$0")/../../tools/lib/turn.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

two=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:2])))")
cores=$(echo "$two" | tr ',' '\n' | wc -l)
out=$(runInTurn taskset -c "$two" "$bench")
rc=$?
echo "$out"
[ $rc -eq 3 ] || fail "exit code $rc, want 3"
[ "$(echo "$out" | sed -n 1p)" = "$caption" ] || fail "caption line"
echo "$out" | sed -n 2p | grep -Eq '^Speed \[Million Iterations / Second\] : [0-9]+\.[0-9]{3} *$' || fail "speed line"
echo "$out" | sed -n 4p | grep -Eq "^Logical CPU cores detected : $cores *\$" || fail "core count line"
echo "$out" | sed -n 6p | grep -q '^CPU Brand detected : ' || fail "brand line"
[ -z "$(echo "$out" | sed -n 7p)" ] || fail "no blank line after the brand"
line=$(echo "$out" | sed -n 8p)
# The first row of view 6 that differs, and the processor (one of the two) that rendered it.
re='^Result check : FAILED at view 6 row ([0-9]+) on processor ([0-9]+): counted ([0-9]+), expected ([0-9]+)$'
if [[ $line =~ $re ]]; then
    [ "${BASH_REMATCH[3]}" != "${BASH_REMATCH[4]}" ] || fail "counted the known sum yet failed"
    [[ ",$two," == *",${BASH_REMATCH[2]},"* ]] || fail "processor ${BASH_REMATCH[2]} is not one of $two"
else
    fail "line 8 is \"$line\", not the result check's"
fi
# Where other work shares the two processors the run may also be reported
# disturbed; nothing else may follow.
lines=$(echo "$out" | wc -l)
if [ "$lines" -eq 10 ]; then
    [ -z "$(echo "$out" | sed -n 9p)" ] || fail "no blank line before line 10"
    echo "$out" | sed -n 10p | grep -Eq '^Run disturbed : workers ran [0-9]+\.[0-9] % of their time$' ||
        fail "line 10 is neither nothing nor the disturbed run's"
elif [ "$lines" -ne 8 ]; then
    fail "$lines lines: more than the report and the check's"
fi

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
