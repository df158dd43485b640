#!/bin/bash
# The miscomputing copy of the Windows program (view 6 rendered from a flipped
# constant) under Wine, on a screen of its own: the box shows the report with
# the result check's line after the brand, naming view 6 of the first pass
# with the sum it counted and the known one (and, where the threads' start-up
# reached 5 % of the run, its line after it), and the exit code is 3 once the
# box is dismissed.
# usage: wine_result_check.sh EXE
set -u
exe=$1
source "$(dirname "$0")/../../tools/lib/bench.sh"
caption=$zrtCaptionLine

tools=$(dirname "$0")/../../tools
source "$tools/lib/screen.sh"
source "$tools/lib/wine.sh"
work=$screenWork
winePid=

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; [ -f "$work/wine.log" ] && tail -20 "$work/wine.log" | cut -c1-200; exit 1; }

startScreen 800x600x24 || die "Xvfb did not start"
useWinePrefix "$work/prefix"
atScreenExit stopWinePrefix
bootWinePrefix || die "wineboot failed"

two=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:2])))")
log=$work/wine.log
WINEDEBUG=trace+msgbox timeout 300 taskset -c "$two" wine "$exe" >"$log" 2>&1 &
winePid=$!
ownProcess $winePid

box=$(waitWineWindow "^${caption//./\\.}\$" 240 "$winePid") || die "no report box appeared"
sleep 0.5
dismissWineBox "$box" "$winePid"
wait "$winePid"
rc=$?
winePid=
[ "$rc" -eq 3 ] || fail "exit code $rc, want 3"

# The trace shows each carriage return as \r.
text=$(wineBoxText "$log")
[ -n "$text" ] || die "no message box text in the trace"
echo "report: $text"
re='^Speed \[Million Iterations / Second\] : [0-9]+\.[0-9]{3} +\\r\\rLogical CPU cores detected : 2 +\\r\\rCPU Brand detected : [^\\]*\\r\\rResult check : FAILED at view 6 of pass 1: counted ([0-9]+), expected 8002243(\\r\\rThread start-up : [0-9]+ % of the run)?$'
if [[ $text =~ $re ]]; then
    [ "${BASH_REMATCH[1]}" != 8002243 ] || fail "counted the known sum yet failed"
else
    fail "the box does not show the report and the result check's line (and the start-up's) alone"
fi
[ "$failures" -eq 0 ] && echo "passed"
exit $((failures > 0))
