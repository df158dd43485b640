#!/bin/bash
# The program as a user runs it: the report on standard output for one and
# for two processors, the brand as the processor gives it, and, under
# emulated processors, the refusal without SSE4.1 and the probe with it.
# Usage: driver_program.sh ZRTBENCH ZRTPROBE
set -u
# Headless: no window and no on-screen box to wait for.
unset DISPLAY WAYLAND_DISPLAY
bench=$1
probe=$2
source "$(dirname "$0")/../../tools/lib/bench.sh"
caption=$zrtCaptionLine
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The brand as the kernel read it from the processor, blanks at both ends trimmed.
trim() { sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//'; }
cpuBrand=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | trim)

# The first one and two processors this process may use.
cpus=$(taskset -pc $$ | cut -d: -f2 | tr -d ' ')
first=$(python3 -c "
import os; c = sorted(os.sched_getaffinity(0)); print(c[0]); print(','.join(map(str, c[:2])) if len(c) > 1 else '')")
one=$(echo "$first" | sed -n 1p)
two=$(echo "$first" | sed -n 2p)
echo "processors $cpus; running on $one and on $two"

disturbed='^Run disturbed : workers ran [0-9]+\.[0-9] % of their time$'
runReport() {  # cpu list, expected core count
    local out rc
    # A run that shared its processors with other work says so in a line of
    # its own, which a sound run on an idle machine does not have: such a run
    # is tried again, twice at most; where every try was disturbed the machine
    # is busy, and the line is taken off before the report's lines are checked.
    for attempt in 1 2 3; do
        out=$(runInTurn taskset -c "$1" "$bench")
        rc=$?
        echo "$out"
        [ "$(echo "$out" | wc -l)" -eq 8 ] && [ -z "$(echo "$out" | sed -n 7p)" ] &&
            echo "$out" | sed -n 8p | grep -Eq "$disturbed" || break
        if [ $attempt -eq 3 ]; then
            echo "NOTE: taskset -c $1: disturbed in every try; the machine is busy"
            out=$(echo "$out" | sed -n 1,6p)
        else
            echo "(the run was disturbed by other work on the machine; again)"
        fi
    done
    [ $rc -eq 0 ] || fail "taskset -c $1: exit code $rc"
    [ "$(echo "$out" | sed -n 1p)" = "$caption" ] || fail "taskset -c $1: caption line"
    echo "$out" | sed -n 2p | grep -Eq '^Speed \[Million Iterations / Second\] : [0-9]+\.[0-9]{3} *$' ||
        fail "taskset -c $1: speed line"
    [ -z "$(echo "$out" | sed -n 3p)" ] || fail "taskset -c $1: no blank line after the speed"
    echo "$out" | sed -n 4p | grep -Eq "^Logical CPU cores detected : $2 *\$" ||
        fail "taskset -c $1: core count is not $2"
    [ -z "$(echo "$out" | sed -n 5p)" ] || fail "taskset -c $1: no blank line after the core count"
    local brand
    brand=$(echo "$out" | sed -n 6p | sed 's/^CPU Brand detected : //' | trim)
    [ "$brand" = "$cpuBrand" ] || fail "taskset -c $1: brand '$brand', /proc/cpuinfo says '$cpuBrand'"
    [ "$(echo "$out" | wc -l)" -eq 6 ] || fail "taskset -c $1: more than six lines"
}

runReport "$one" 1
if [ -n "$two" ]; then runReport "$two" 2; fi

# The probe natively: the processor count follows the affinity.
for list in "$one" "$two"; do
    [ -n "$list" ] || continue
    want=$(echo "$list" | tr ',' '\n' | wc -l)
    got=$(taskset -c "$list" "$probe" | sed -n 's/^cores //p')
    [ "$got" = "$want" ] || fail "probe under taskset -c $list: cores $got, want $want"
done

qemu=$(command -v qemu-x86_64) || { fail "qemu-x86_64 not installed (tools/install-deps installs it)"; qemu=false; }

# Without SSE4.1: the refusal, titled with the caption, and nothing else.
out=$(runInTurn "$qemu" -cpu qemu64 "$bench")
rc=$?
echo "$out"
[ $rc -eq 0 ] || fail "refusal: exit code $rc"
[ "$out" = "$caption
Sorry, your CPU does not support SSE4.1..." ] || fail "refusal: output differs"
[ "$("$qemu" -cpu qemu64 "$probe" | sed -n 1p)" = "sse41 0" ] || fail "probe under qemu64 finds SSE4.1"

# With SSE4.1 and a known brand.
out=$("$qemu" -cpu Nehalem "$probe")
echo "$out"
[ "$(echo "$out" | sed -n 1p)" = "sse41 1" ] || fail "probe under Nehalem misses SSE4.1"
[ "$(echo "$out" | sed -n 3p)" = "brand Intel Core i7 9xx (Nehalem Class Core i7)" ] || fail "brand under Nehalem"

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
