#!/bin/bash
# The Windows program under Wine on every processor this script may use (the
# first 32): its report names the threads' start-up, at least MIN_SHARE % of
# the run, where it is given MIN_PROCESSORS or more; with fewer the views'
# work outweighs the thread calls, and one run must show the report with, at
# most, a well-formed start-up line of 5 % or more. Other work on the machine
# lengthens the workers' run and so lowers the share: the best of up to three
# runs counts.
# usage: wine_startup_share.sh EXE MIN_PROCESSORS MIN_SHARE
set -u
exe=$1 minProcessors=$2 minShare=$3
caption='Zelvik Mandelbrot Benchmark V 2.71R-32b-MT_SSE4.1'

cpus=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:32])))")
given=$(echo "$cpus" | tr ',' '\n' | wc -l)
rounds=3
if [ "$given" -lt "$minProcessors" ]; then
    echo "$given processors: the share is required from $minProcessors; one run, its report's form checked"
    rounds=1
    minShare=0
fi

tools=$(dirname "$0")/../../tools
source "$tools/lib/screen.sh"
source "$tools/lib/wine.sh"
work=$screenWork
winePid=

die() { echo "FAIL: $*"; exit 1; }

startScreen 800x600x24 || die "Xvfb did not start"
useWinePrefix "$work/prefix"
atScreenExit stopWinePrefix
bootWinePrefix || die "wineboot failed"

# The report's three lines, then the start-up line alone.
re="^Speed \\[Million Iterations / Second\\] : [0-9]+\\.[0-9]{3} +\\\\r\\\\rLogical CPU cores detected : $given +\\\\r\\\\rCPU Brand detected : [^\\\\]*(\\\\r\\\\rThread start-up : ([0-9]+) % of the run)?\$"
shares=
for round in $(seq "$rounds"); do
    log=$work/wine.log
    WINEDEBUG=trace+msgbox timeout 300 taskset -c "$cpus" wine "$exe" >"$log" 2>&1 &
    winePid=$!
    ownProcess $winePid
    box=$(waitWineWindow "^${caption//./\\.}\$" 240 "$winePid") || die "no report box appeared"
    dismissWineBox "$box" "$winePid"
    wait "$winePid"
    rc=$?
    [ "$rc" -eq 0 ] || die "exit code $rc"
    text=$(wineBoxText "$log")
    echo "report: $text"
    [[ $text =~ $re ]] || die "the box does not show the report, or more than the start-up line after it"
    share=${BASH_REMATCH[2]:-0}
    shares="$shares $share"
    [ -z "${BASH_REMATCH[1]}" ] || [ "$share" -ge 5 ] || die "a start-up line with $share %, under 5 %"
    if [ "$share" -ge "$minShare" ]; then
        echo "passed: thread start-up $share % of the run on $given processors (rounds:$shares)"
        exit 0
    fi
done
die "thread start-up under $minShare % of the run on $given processors in every round:$shares (0: no line)"
