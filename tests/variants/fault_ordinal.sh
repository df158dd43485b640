#!/bin/bash
# One processor that miscomputes: the copy whose worker on ordinal 1 is one
# off in every row it renders, run headless on two processors A,B of this
# process. Its JSON must be an invalid run naming processor B (the second
# one, which worker 1 is pinned to), view 7 (the first rendered) and a row
# worker 1 rendered, with exit code 3; with --threads 1 no worker has ordinal
# 1 and the run is sound. A screen (--stress) with each engine this
# machine has stops at the fault and names the same processor and a row.
# Usage: fault_ordinal.sh ZRTBENCH_FAULT_ORDINAL
set -u
bench=$1
source "$(dirname "$0")/../../tools/lib/bench.sh"
unset DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

read -r a b < <(python3 -c 'import os; c = sorted(os.sched_getaffinity(0)); print(c[0], c[-1])')
[ "$a" != "$b" ] || { echo "skipped: needs two processors"; exit 77; }

json=$(runInTurn taskset -c "$a,$b" "$bench" --headless --json)
rc=$?
[ $rc -eq 3 ] || fail "two processors: exit code $rc, not 3"
read -r valid view row processor counted expected < <(echo "$json" |
    jsonField valid failed_view failed_row failed_processor counted_sum expected_sum | tr '\n' ' ')
[ "$valid" = false ] || fail "two processors: valid is '$valid'"
[ "$view" = 7 ] || fail "two processors: failed_view $view, not 7 (the first view rendered)"
[ "$processor" = "$b" ] || fail "two processors $a,$b: failed_processor '$processor', not $b (ordinal 1)"
[[ $row =~ ^[0-9]+$ ]] && [ "$row" -ge 1 ] && [ "$row" -lt 600 ] || fail "two processors: failed_row '$row'"
[ "$counted" != "$expected" ] || fail "two processors: counted the known sum $expected yet failed"
echo "two processors $a,$b: view $view row $row on processor $processor, counted $counted, expected $expected"

json=$(runInTurn taskset -c "$a,$b" "$bench" --headless --json --threads 1)
rc=$?
[ $rc -eq 0 ] || fail "--threads 1: exit code $rc, not 0"
[ "$(echo "$json" | jsonField valid)" = true ] || fail "--threads 1: not valid, though no worker has ordinal 1"

for engine in $(kernelEngines); do
    json=$(runInTurn taskset -c "$a,$b" "$bench" --headless --json --engine "$engine" --stress 30s)
    rc=$?
    read -r got valid view row processor < <(echo "$json" |
        jsonField engine valid failed_view failed_row failed_processor | tr '\n' ' ')
    [ $rc -eq 3 ] || fail "$engine screen: exit code $rc, not 3"
    [ "$got" = "$engine" ] && [ "$valid" = false ] || fail "$engine screen: engine '$got', valid '$valid'"
    [ "$processor" = "$b" ] || fail "$engine screen: failed_processor '$processor', not $b (ordinal 1)"
    [[ $row =~ ^[0-9]+$ ]] && [ "$row" -lt 600 ] || fail "$engine screen: failed_row '$row'"
    echo "$engine screen: view $view row $row on processor $processor"
done

[ "$failures" -eq 0 ] && echo "passed: the miscomputing processor is the one named"
exit $((failures > 0))
