#!/bin/bash
# The program headless on two processors under conditions it must report:
# worker threads refused (prlimit --nproc as a user other than root), a CPU
# quota of one processor (a cgroup of the test's own, v2 or v1; skipped, with
# the code 77 that ctest reads, where none can be made), and a stop of the
# whole process in mid-run.
# Each run keeps the report's six lines and adds exactly the lines expected.
# Usage: run_conditions.sh ZRTBENCH
set -u
unset DISPLAY WAYLAND_DISPLAY
source "$(dirname "$0")/../../tools/lib/bench.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-conditions.XXXXXX")
quotaDir=
cleanUp() {
    [ -n "$quotaDir" ] && rmdir "$quotaDir" 2>/dev/null
    restoreGroups
    rm -rf "$work"
}
trap cleanUp EXIT

# A copy that any user can run, and a user of our own with no other processes.
chmod 755 "$work"
cp "$1" "$work/zrtbench" && chmod 755 "$work/zrtbench"
bench=$work/zrtbench
user=$((40000 + $$ % 20000))
asUser=(setpriv --reuid=$user --regid=$user --clear-groups)

two=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[:2])))")
[ "$(echo "$two" | tr ',' '\n' | wc -l)" -eq 2 ] || { echo "SKIP: needs two processors, has $two"; exit 77; }

# Checks a run's output $2 (exit code $3) named $1: the six report lines, then
# a blank line before each extra line; the extra lines must be those of the
# remaining arguments, in order, each an extended regular expression.
checkRun() {
    local name=$1 out=$2 rc=$3
    shift 3
    echo "--- $name"
    echo "$out"
    [ "$rc" -eq 0 ] || fail "$name: exit code $rc"
    echo "$out" | sed -n 2p | grep -Eq '^Speed \[Million Iterations / Second\] : [0-9]+\.[0-9]{3} *$' ||
        fail "$name: speed line"
    echo "$out" | sed -n 4p | grep -Eq '^Logical CPU cores detected : 2 *$' || fail "$name: core count line"
    echo "$out" | sed -n 6p | grep -q '^CPU Brand detected : ' || fail "$name: brand line"
    local lines=$(echo "$out" | wc -l) want=$((6 + 2 * $#)) at=7
    [ "$lines" -eq "$want" ] || fail "$name: $lines lines, want $want"
    for pattern in "$@"; do
        [ -z "$(echo "$out" | sed -n ${at}p)" ] || fail "$name: line $at is not blank"
        echo "$out" | sed -n $((at + 1))p | grep -Eq "^$pattern\$" || fail "$name: line $((at + 1)) is not \"$pattern\""
        at=$((at + 2))
    done
}

disturbed='Run disturbed : workers ran [0-9]+\.[0-9] % of their time'

# Threads refused: the limit counts the user's processes and threads, the
# program itself being one; root is not held to it.
for limit in 1 2; do
    out=$(runInTurn taskset -c "$two" prlimit --nproc=$limit "${asUser[@]}" "$bench")
    rc=$?
    # Without real-time priority the user's workers share their processors
    # with the machine's other work; that may be reported too.
    if echo "$out" | grep -Eq "^$disturbed\$"; then
        checkRun "nproc $limit" "$out" $rc "Worker threads started : $((limit - 1)) of 2" "$disturbed"
    else
        checkRun "nproc $limit" "$out" $rc "Worker threads started : $((limit - 1)) of 2"
    fi
done

# A quota of one processor for the two workers: on cgroup v2 a group of the
# test's own where the cpu controller can be had, else cgroup v1's cpu
# hierarchy. Run as the user, so that no worker runs real-time, which the
# quota does not hold: the workers then get about half their time.
#
# On v2 a cgroup that holds processes cannot give its children a controller,
# so the quota group goes below the nearest cgroup at or above the test's own
# that gives its children the cpu controller (the test's cgroup's parent where
# cpu is among its controllers), else below the root, given the controller
# (the root may hold processes). At a cgroup namespace's root, which can do
# neither, the test's processes move to a child and the quota group is that
# child's sibling.
quotaBranch= enabledIn= movedFrom= movedTo=
# Moves every process of cgroup $1 to cgroup $2, new ones following their parents.
moveProcesses() {
    local p
    for _ in $(seq 50); do
        [ -n "$(cat "$1/cgroup.procs" 2>/dev/null)" ] || return 0
        while read -r p; do echo "$p" >"$2/cgroup.procs"; done <"$1/cgroup.procs" 2>/dev/null
    done
    [ -z "$(cat "$1/cgroup.procs" 2>/dev/null)" ]
}
makeQuotaGroup() {
    local mount own base at
    mount=$(awk '$9 == "cgroup2" { print $5; exit }' /proc/self/mountinfo)
    own=$(sed -n 's/^0:://p' /proc/self/cgroup)
    base=$mount${own%/}
    if [ -n "$mount" ] && [ -n "$own" ] && grep -qw cpu "$mount/cgroup.controllers" 2>/dev/null; then
        at=$own
        until grep -qw cpu "$mount${at%/}/cgroup.subtree_control" || [ "$at" = / ]; do at=$(dirname "$at"); done
        if grep -qw cpu "$mount${at%/}/cgroup.subtree_control"; then
            quotaBranch="cgroup v2, below $at, which gives its children the cpu controller; the test's cgroup $own"
        elif echo +cpu 2>/dev/null >"$mount/cgroup.subtree_control"; then
            enabledIn=$mount quotaBranch="cgroup v2, below the root, given the cpu controller; the test's cgroup $own"
        elif [ "$own" = / ] && mkdir "$base/zrt-test-$$"; then
            movedFrom=$base movedTo=$base/zrt-test-$$
            moveProcesses "$movedFrom" "$movedTo" && echo +cpu >"$base/cgroup.subtree_control" || return 1
            enabledIn=$base
            quotaBranch="cgroup v2, the test's processes moved below the namespace's root, the quota beside them"
        else
            return 1
        fi
        mkdir "$mount${at%/}/zrt-quota-$$" || return 1
        quotaDir=$mount${at%/}/zrt-quota-$$
        echo "100000 100000" >"$quotaDir/cpu.max"
        return
    fi
    mount=$(awk '$9 == "cgroup" && $NF ~ /(^|,)cpu(,|$)/ { print $5; exit }' /proc/self/mountinfo)
    own=$(awk -F: '$2 ~ /(^|,)cpu(,|$)/ { print $3; exit }' /proc/self/cgroup)
    [ -n "$mount" ] && mkdir "$mount${own%/}/zrt-quota-$$" 2>/dev/null || return 1
    quotaDir=$mount${own%/}/zrt-quota-$$
    quotaBranch="cgroup v1, a child of the test's cgroup $own in the cpu hierarchy"
    echo 100000 >"$quotaDir/cpu.cfs_period_us" && echo 100000 >"$quotaDir/cpu.cfs_quota_us"
}
# The cgroups as the test found them, once the quota group is gone.
restoreGroups() {
    [ -n "$enabledIn" ] && echo -cpu >"$enabledIn/cgroup.subtree_control"
    enabledIn=
    [ -n "$movedTo" ] || return 0
    moveProcesses "$movedTo" "$movedFrom" || fail "processes are left in $movedTo"
    rmdir "$movedTo" || fail "could not remove $movedTo"
    movedTo=
}
skipped=
if makeQuotaGroup; then
    echo "quota group $quotaDir ($quotaBranch)"
    out=$(runInTurn sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' quota "$quotaDir" taskset -c "$two" "${asUser[@]}" "$bench")
    checkRun "quota of 1 processor" "$out" $? 'CPU quota : 1\.000 processors' "$disturbed"
    rmdir "$quotaDir" || fail "could not remove $quotaDir"
    quotaDir=
else
    echo "SKIP: no cgroup with a CPU quota can be made here (cgroup v2 cpu controller or v1 cpu hierarchy)"
    skipped="the CPU quota"
fi
restoreGroups

# Stopped in mid-run. The stop lasts a second, or half an undisturbed run where
# that is longer, so that the workers lose a third of their time or more
# however the machine's load moves the run's length.
awaitTurn
start=$(date +%s%N)
runInTurn taskset -c "$two" "$bench" >/dev/null
rc=$?
runMs=$((($(date +%s%N) - start) / 1000000))
echo "--- a run undisturbed by the test takes $runMs ms"
[ $rc -eq 0 ] || fail "undisturbed run: exit code $rc"
stopMs=$((runMs / 2 > 1000 ? runMs / 2 : 1000))
# Started once the machine is free; a run that found it taken after all is tried again.
for try in 1 2 3 4 5; do
    awaitTurn
    taskset -c "$two" "$bench" >"$work/stopped.out" 2>"$work/stopped.err" &
    pid=$!
    sleep "$(awk -v t=$runMs 'BEGIN { printf "%.3f", t / 4000 }')"
    stopped=no
    if kill -0 $pid 2>/dev/null; then
        kill -STOP $pid
        sleep "$(awk -v t=$stopMs 'BEGIN { printf "%.3f", t / 1000 }')"
        kill -CONT $pid
        stopped=yes
    fi
    wait $pid
    rc=$?
    grep -q 'another benchmark is running' "$work/stopped.err" && continue
    [ $stopped = yes ] || fail "the run ended before it could be stopped"
    break
done
cat "$work/stopped.err"
checkRun "stopped ${stopMs} ms" "$(cat "$work/stopped.out")" $rc "$disturbed"

[ $failures -eq 0 ] || exit 1
[ -z "$skipped" ] || { echo "SKIP: $skipped (the other checks passed)"; exit 77; }
echo "all checks passed"
