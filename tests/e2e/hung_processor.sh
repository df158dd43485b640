#!/bin/bash
# A hung processor: one worker thread of the program frozen alone in a
# freezer cgroup of the test's own (cgroup v1's freezer hierarchy, else a
# threaded cgroup v2 group), in a stress test and in a plain run as JSON, on
# two processors; and in the screening modes the thread that makes worker 0's
# run, which must never be the main thread there. The report names the processor the frozen thread was
# pinned to, "Result check : FAILED at view V: processor P did not finish",
# no sooner than the wait's 10 s and soon after; the program ends (its main
# thread gone) while the thread is still frozen, and with exit code 3 once
# the thread is thawed and the kernel can reap it. Skipped, with the code 77
# that ctest reads, where no freezer group can be made.
# Usage: hung_processor.sh ZRTBENCH
set -u
unset DISPLAY WAYLAND_DISPLAY
source "$(dirname "$0")/../../tools/lib/bench.sh"
bench=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-hung.XXXXXX")
freezer= frozenState= thawedState= stateFile= threadsFile= domain= pid=
cleanUp() {
    [ -n "$stateFile" ] && echo "$thawedState" >"$stateFile" 2>/dev/null
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    [ -n "$freezer" ] && rmdir "$freezer" 2>/dev/null
    [ -n "$domain" ] && rmdir "$domain" 2>/dev/null
    rm -rf "$work"
}
trap cleanUp EXIT

two=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:2])))")
[ "$(echo "$two" | tr ',' '\n' | wc -l)" -eq 2 ] || { echo "SKIP: needs two processors, has $two"; exit 77; }

# The freezer group: cgroup v1's freezer takes single threads in its tasks
# file; on cgroup v2 a thread can go alone only into a threaded group, whose
# parent (a group of the test's own) must hold its whole process.
makeFreezer() {
    local mount own
    mount=$(awk '$9 == "cgroup" && $NF ~ /(^|,)freezer(,|$)/ { print $5; exit }' /proc/self/mountinfo)
    own=$(awk -F: '$2 ~ /(^|,)freezer(,|$)/ { print $3; exit }' /proc/self/cgroup)
    if [ -n "$mount" ] && mkdir "$mount${own%/}/zrt-hung-$$" 2>/dev/null; then
        freezer=$mount${own%/}/zrt-hung-$$ threadsFile=$freezer/tasks stateFile=$freezer/freezer.state
        frozenState=FROZEN thawedState=THAWED
        echo "freezer: cgroup v1, $freezer"
        return 0
    fi
    mount=$(awk '$9 == "cgroup2" { print $5; exit }' /proc/self/mountinfo)
    own=$(sed -n 's/^0:://p' /proc/self/cgroup)
    [ -n "$mount" ] && mkdir "$mount${own%/}/zrt-hung-$$" 2>/dev/null || return 1
    domain=$mount${own%/}/zrt-hung-$$
    mkdir "$domain/frozen" && echo threaded >"$domain/frozen/cgroup.type" && [ -e "$domain/frozen/cgroup.freeze" ] ||
        { rmdir "$domain/frozen" 2>/dev/null; return 1; }
    freezer=$domain/frozen threadsFile=$freezer/cgroup.threads stateFile=$freezer/cgroup.freeze
    frozenState=1 thawedState=0
    echo "freezer: cgroup v2, threaded group $freezer"
}
makeFreezer || { echo "SKIP: no freezer group can be made here (cgroup v1 freezer or a threaded v2 group)"; exit 77; }

# Runs the program with arguments "$@" on two processors, freezes a thread
# once it has both and has run $delay s ($which: "last", its last thread;
# "worker0", the thread pinned to the first processor that makes worker 0's
# run), and checks what it reports: the output in $work/out, the pinned
# processor in $frozenCpu.
hungRun() {
    local name=$1 delay=$2 which=$3
    shift 3
    echo "--- $name"
    awaitTurn
    if [ -n "$domain" ]; then
        # The process in the domain group first, so that its thread may go below it.
        sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' hung "$domain" taskset -c "$two" "$bench" "$@" \
            >"$work/out" 2>"$work/err" &
    else
        taskset -c "$two" "$bench" "$@" >"$work/out" 2>"$work/err" &
    fi
    pid=$!
    local tid= tries
    for tries in $(seq 200); do
        [ "$(ls /proc/$pid/task 2>/dev/null | wc -l)" -ge 3 ] && break
        sleep 0.05
    done
    sleep "$delay"
    if [ "$which" = last ]; then
        tid=$(ls /proc/$pid/task 2>/dev/null | sort -n | tail -1)
    else
        # The main thread may sleep pinned beside worker 0 (where workers watch
        # the gate between views); it is not the one that makes worker 0's run.
        tid=$(for t in $(ls /proc/$pid/task 2>/dev/null | sort -n); do
            [ "$t" != "$pid" ] &&
                [ "$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/$pid/task/$t/status 2>/dev/null)" = "${two%%,*}" ] && echo "$t"
        done | head -1)
    fi
    [ -n "$tid" ] && [ "$tid" != "$pid" ] || { fail "$name: no worker thread to freeze"; return 1; }
    frozenCpu=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/$pid/task/$tid/status)
    echo "$tid" >"$threadsFile" && echo "$frozenState" >"$stateFile" || { fail "$name: could not freeze $tid"; return 1; }
    local frozenAt=$(date +%s%N) seenMs= endedMs=
    for _ in $(seq 600); do
        if [ -z "$seenMs" ] && grep -q 'did not finish' "$work/out"; then seenMs=$((($(date +%s%N) - frozenAt) / 1000000)); fi
        # The main thread gone: the process a zombie or reaped, however long the thread stays frozen.
        if [ -z "$endedMs" ] && ! grep -q '^State:.*[RS]' /proc/$pid/status 2>/dev/null; then
            endedMs=$((($(date +%s%N) - frozenAt) / 1000000))
        fi
        [ -n "$seenMs" ] && [ -n "$endedMs" ] && break
        sleep 0.1
    done
    echo "thread $tid on processor $frozenCpu frozen; the line after ${seenMs:-never} ms, the program ended after ${endedMs:-never} ms"
    echo "$thawedState" >"$stateFile"
    wait "$pid"
    local rc=$?
    pid=
    cat "$work/out" "$work/err"
    [ "$rc" -eq 3 ] || fail "$name: exit code $rc, want 3"
    [ -n "$seenMs" ] || fail "$name: no line named the processor that did not finish"
    [ -n "$endedMs" ] || fail "$name: the program did not end while its thread was frozen"
    [ -n "$seenMs" ] && [ "$seenMs" -lt 8000 ] && fail "$name: a view called stuck before its 10 s"
    [ -n "$seenMs" ] && [ "$seenMs" -gt 40000 ] && fail "$name: the line came late"
    [[ $frozenCpu =~ ^[0-9]+$ ]] || fail "$name: the frozen thread was not pinned to one processor ($frozenCpu)"
    return 0
}

# A stress test: whole rows, not real-time, the main thread asleep in its wait.
# Frozen last, then worker 0's thread: no mode of a screen lets the main
# thread make a run, which would leave no one to see the deadline pass.
for which in last worker0; do
    hungRun "stress test, $which" 1 "$which" --headless --stress 60s
    grep -Eq "^Result check : FAILED at view [0-7]: processor $frozenCpu did not finish\$" "$work/out" ||
        fail "stress test, $which: no line naming processor $frozenCpu"
    grep -q '^Errors : 1$' "$work/out" || fail "stress test, $which: the summary does not count the error"
done

# A plain run as JSON, real-time where allowed: work units, the main thread
# making worker 0's run itself; frozen as soon as its threads are there.
hungRun "plain run, JSON" 0 last --headless --json
echo "$(jsonField valid unfinished_workers unfinished_processors.0 <"$work/out" | tr '\n' ' ')" |
    grep -Eq "^false 1 $frozenCpu \$" || fail "plain run: JSON does not name one unfinished worker on $frozenCpu"
jsonField notes.0 <"$work/out" | grep -Eq "^Result check : FAILED at view [0-7]: processor $frozenCpu did not finish\$" ||
    fail "plain run: the note does not name processor $frozenCpu"

rmdir "$freezer" || fail "could not remove $freezer"
freezer= stateFile=
[ -z "$domain" ] || { rmdir "$domain" || fail "could not remove $domain"; domain=; }
[ $failures -eq 0 ] || exit 1
echo "all checks passed"
