#!/bin/bash
# The Windows program end to end under Wine, on a screen of its own: it takes
# the display, runs to its end, gives the display back in order and shows the
# report, whose fields must match the processor and the wall clock, and it
# exits with code 0 once the box is dismissed. The only line the report may
# have after the brand is the thread start-up's share of the run.
#
# usage: wine_report_test.sh EXE SCREEN CPUS PITCH STARTUP
#   SCREEN   Xvfb screen, e.g. 800x600x24
#   CPUS     the processors the program is given (taskset -c), e.g. 0 or 0,1;
#            all: every processor this script may use, the first 32 of them
#   PITCH    the row pitch the lock must report for that screen
#   STARTUP  none: no start-up line, the report byte for byte; any: the line
#            may be there (its share is wine_startup_share.sh's)
set -u
exe=$1 screen=$2 cpus=$3 pitch=$4 startup=$5
if [ "$cpus" = all ]; then
    cpus=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:32])))")
fi
given=$(echo "$cpus" | tr ',' '\n' | wc -l)

source "$(dirname "$0")/../../tools/lib/bench.sh"
caption=$zrtCaptionLine
# Every run renders the same views: 1 248 654 920 eighths of iterations,
# so speed (million iterations per second) times seconds is about 9989.
millionIterations=9989

tools=$(dirname "$0")/../../tools
source "$tools/lib/screen.sh"
source "$tools/lib/wine.sh"
work=$screenWork
winePid=

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; [ -f "$work/wine.log" ] && tail -20 "$work/wine.log" | cut -c1-200; exit 1; }

# A screen of our own on a free display number, and a prefix of our own.
startScreen "$screen" || die "Xvfb did not start"
useWinePrefix "$work/prefix"
atScreenExit stopWinePrefix
bootWinePrefix || die "wineboot failed"

log=$work/wine.log
# The traces, with Wine's clock, record the DirectDraw calls, the pointer and the message box text.
WINEDEBUG=+timestamp,trace+msgbox,trace+ddraw,trace+cursor timeout 300 taskset -c "$cpus" wine "$exe" >"$log" 2>&1 &
winePid=$!
ownProcess $winePid

# The benchmark's own window exists while it runs; its end is the report box.
runWindow=$(waitWineWindow '^ZRT Benchmark$' 60 "$winePid") || die "no window titled \"ZRT Benchmark\""
box=$(waitWineWindow "^${caption//./\\.}\$" 240 "$winePid") || die "no report box appeared"

title=$(xdotool getwindowname "$box")
[ "$title" = "$caption" ] || fail "box title is \"$title\""
sleep 0.5
kill -0 "$winePid" 2>/dev/null || fail "the program ended before its box was dismissed"

# Dismiss the box; Return presses its one button.
dismissWineBox "$box" "$winePid"
wait "$winePid"
rc=$?
winePid=
[ "$rc" -eq 0 ] || fail "exit code $rc"

text=$(wineBoxText "$log")
[ -n "$text" ] || die "no message box text in the trace"
echo "report: $text"

# Fixed layout: the speed and its blanks fill 11 characters from offset 38,
# the core count and its blanks 3 from offset 80; lines break at \r\r.
# The brand runs to the first line break, after which come the report's extra lines.
re='^Speed \[Million Iterations / Second\] : (([0-9]+)\.([0-9]{3}) +)\\r\\rLogical CPU cores detected : (([0-9]+) +)\\r\\rCPU Brand detected : ([^\\]*)(.*)$'
if [[ $text =~ $re ]]; then
    speedField=${BASH_REMATCH[1]} speed=${BASH_REMATCH[2]}.${BASH_REMATCH[3]}
    coreField=${BASH_REMATCH[4]} cores=${BASH_REMATCH[5]} brand=${BASH_REMATCH[6]} notes=${BASH_REMATCH[7]}
    [ ${#speedField} -eq 11 ] || fail "speed field \"$speedField\" is not 11 characters"
    [ ${#coreField} -eq 3 ] || fail "core count field \"$coreField\" is not 3 characters"
    [[ $speed =~ ^(0|[1-9][0-9]*)\. ]] || fail "speed $speed has leading zeros"

    [ "$cores" -eq "$given" ] || fail "core count $cores, given $given processors ($cpus)"

    # Nothing after the brand, or the start-up line alone, as STARTUP asks.
    startupRe='^\\r\\rThread start-up : ([1-9][0-9]*) % of the run$'
    share=
    if [[ $notes =~ $startupRe ]]; then
        share=${BASH_REMATCH[1]}
        echo "thread start-up: $share % of the run, processors given: $given"
        [ "$share" -ge 5 ] && [ "$share" -le 100 ] || fail "start-up share $share % outside 5 to 100"
    elif [ -n "$notes" ]; then
        fail "after the brand: \"$notes\""
    else
        echo "thread start-up: under 5 % of the run (no line), processors given: $given"
    fi
    [ "$startup" = none ] && [ -n "$notes" ] && fail "the report has lines after the brand: \"$notes\""

    want=$(grep -m1 '^model name' /proc/cpuinfo | sed 's/^model name[[:space:]]*: *//; s/[[:space:]]*$//')
    got=$(echo "$brand" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
    [ "$got" = "$want" ] || fail "brand \"$got\", processor says \"$want\""

    # The speed must agree with Wine's clock between the lock and the unlock,
    # which enclose the timed run.
    seconds=$(awk -F: '/ddraw_surface1_Lock /{ l = $1 } /ddraw_surface1_Unlock /{ u = $1 } END { printf "%.3f", u - l }' "$log")
    done_=$(awk -v s="$speed" -v t="$seconds" 'BEGIN { printf "%.0f", s * t }')
    echo "speed $speed x ${seconds}s locked = $done_ million iterations (the run does $millionIterations)"
    awk -v w="$done_" -v m="$millionIterations" 'BEGIN { exit !(w > 0.9 * m && w < 1.1 * m) }' ||
        fail "speed $speed does not fit a run of ${seconds}s"
else
    fail "report text does not have the report's layout"
fi

# The display calls, in the order of the run: exclusive full-screen level,
# the 800 x 600 x 32 mode, the primary surface, its lock with DDLOCK_WAIT and
# the pitch, then the unlock, the surface released before the DirectDraw
# object, which gives the previous mode back, and only then the report.
lineOf() { grep -a -n -m1 -E "$1" "$log" | cut -d: -f1; }
previous=0
for step in \
    'ddraw1_SetCooperativeLevel .* flags 0x11\.' \
    'ddraw1_SetDisplayMode .* width 800, height 600, bpp 32\.' \
    'ddraw1_CreateSurface ' \
    'DDSD_CAPS : DDSCAPS_PRIMARYSURFACE $' \
    'ddraw_surface1_Lock .* rect \(null\), .* flags 0x1, ' \
    "DDSD_PITCH : $pitch\$" \
    'ddraw_surface1_Unlock ' \
    'ddraw_surface1_Release .* refcount to 0\.' \
    'ddraw1_Release .* refcount to 0\.' \
    'ddraw7_RestoreDisplayMode ' \
    'trace:msgbox:MSGBOX_OnInit'; do
    line=$(lineOf "$step")
    if [ -z "$line" ]; then
        fail "trace has no \"$step\""
    elif [ "$line" -le "$previous" ]; then
        fail "\"$step\" (line $line) comes before the step before it (line $previous)"
    else
        previous=$line
    fi
done
[ "$(grep -a -c 'ddraw_surface1_Lock ' "$log")" -eq 1 ] || fail "the surface is locked more than once"

# The pointer is hidden for the run and shown again before the report.
hide=$(lineOf 'NtUserShowCursor 0, count=-1$')
show=$(lineOf 'NtUserShowCursor 1, count=0$')
report=$(lineOf 'trace:msgbox:MSGBOX_OnInit')
lock=$(lineOf 'ddraw_surface1_Lock ')
[ -n "$hide" ] && [ -n "$lock" ] && [ "$hide" -lt "$lock" ] || fail "the pointer is not hidden before the run"
[ -n "$show" ] && [ -n "$report" ] && [ "$show" -lt "$report" ] || fail "the pointer is not shown again before the report"

if [ "$failures" -ne 0 ]; then
    echo "--- trace (display and box)"
    grep -a -E 'ddraw1_|ddraw_surface1_|DDSD_|MSGBOX|ShowCursor' "$log" | head -40
    exit 1
fi
echo "passed: $screen, processors $cpus"
