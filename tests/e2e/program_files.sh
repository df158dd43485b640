#!/bin/bash
# What --log and --metrics find at their paths, as a user or another user
# would leave it, and the writes that fail, with the real program headless:
# a FIFO, devices, links, hard links and files of another owner refused at
# once with their reason, as root and as nobody, nothing run or written
# through; the metrics' folder checked before the first run; a full disk
# named; a log write that never returns (a preloaded fdatasync) still lets
# SIGINT and SIGTERM end the screen with its summary; a log of another
# machine or with numbers out of range never resumed as if it were this one's;
# options never taken as a file's name.
# Usage: program_files.sh ZRTBENCH HUNG_SYNC_LIBRARY
set -u
unset DISPLAY WAYLAND_DISPLAY
hungSync=$2
source "$(dirname "$0")/../../tools/lib/bench.sh"
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root (files of another owner, a device node, a mount namespace)"; exit 77; }
id nobody >/dev/null 2>&1 || { echo "skipped: needs the user nobody"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/zrt-files.XXXXXX")
chmod 755 "$work"
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# A copy that nobody may run, wherever the build is.
bench=$work/zrtbench
install -m 755 "$1" "$bench"
a=$(python3 -c 'import os; print(sorted(os.sched_getaffinity(0))[0])')
asNobody() { setpriv --reuid nobody --regid nogroup --clear-groups "$@"; }
# The words that start a command in the background with SIGINT at its
# default, which a script's background job otherwise ignores from the start;
# a command, not a function, so that $! is the program's own process.
interruptible=(python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])')
# Runs "$@", its own time in ms in $work/ms.
timed() {
  local start rc
  start=$(date +%s%N)
  "$@"
  rc=$?
  echo $((($(date +%s%N) - start) / 1000000)) >"$work/ms"
  return $rc
}

# Runs the program in turn with ARGS under PREFIX (words: "" for root as it
# is, "asNobody", "taskset -c N"), and checks that it ends within 2 s with
# exit RC, standard error exactly ERR and nothing on standard output.
refused() {
  local name=$1 as=$2 rc=$3 err=$4 got took
  shift 4
  runInTurn timed $as timeout -k 2 20 "$bench" --headless "$@" >"$work/out" 2>"$work/err"
  got=$?
  took=$(cat "$work/ms")
  [ $got -eq "$rc" ] || fail "$name: exit $got, want $rc"
  [ "$(cat "$work/err")" = "$err" ] || fail "$name: standard error '$(cat "$work/err")', want '$err'"
  [ ! -s "$work/out" ] || fail "$name: wrote '$(head -c 200 "$work/out")'"
  [ $took -lt 2000 ] || fail "$name: took $took ms"
  echo "ok $name: $(cat "$work/err")"
}

# The things a path can hold. Root's, unless named otherwise.
mkfifo "$work/fifo"
echo theirs >"$work/target"
ln -s "$work/target" "$work/link"
ln -s "$work/target" "$work/link.prom"
mkdir -m 1777 "$work/shared"
ln -s "$work/victim" "$work/shared/planted"  # another user's link to where root would write
chown -h nobody:nogroup "$work/shared/planted"
echo theirs >"$work/shared/nobodys.log"
chown nobody:nogroup "$work/shared/nobodys.log"
echo root >"$work/shared/roots.log"
chmod 666 "$work/shared/roots.log"
echo '{}' >"$work/named.log"
ln "$work/named.log" "$work/other-name.log"
mknod "$work/device.prom" c 1 3
mkdir -m 755 "$work/roots-folder"
screen=(--each-processor --stress 1s)
log="zrtbench: cannot write the log"
notRegular="not a regular file (a link, a FIFO, a device or a folder): left as it is, not replaced"

refused "FIFO as the log" "" 1 "$log $work/fifo: a FIFO, not a regular file" "${screen[@]}" --cycles 1 --log "$work/fifo"
for device in /dev/null /dev/zero /dev/full; do
  refused "$device as the log" "" 1 "$log $device: a character device, not a regular file" "${screen[@]}" --cycles 1 --log "$device"
done
refused "a link as the log" "" 1 "$log $work/link: a symbolic link: give the path of the log itself" \
  "${screen[@]}" --cycles 1 --log "$work/link"
refused "another user's link planted for root" "" 1 \
  "$log $work/shared/planted: a symbolic link: give the path of the log itself" --stress 1s --log "$work/shared/planted"
refused "another user's log, run as root" "" 1 \
  "$log $work/shared/nobodys.log: owned by user 65534 (nobody), not by this user, 0 (root)" \
  "${screen[@]}" --cycles 1 --log "$work/shared/nobodys.log"
refused "root's log, run as nobody" asNobody 1 \
  "$log $work/shared/roots.log: owned by user 0 (root), not by this user, 65534 (nobody)" \
  "${screen[@]}" --cycles 1 --log "$work/shared/roots.log"
refused "a log in a folder nobody cannot write" asNobody 1 "$log $work/roots-folder/s.log: Permission denied" \
  --each-processor --log "$work/roots-folder/s.log"
refused "a hard link as the log" "" 1 "$log $work/named.log: the file has 2 names (hard links), not one" \
  "${screen[@]}" --cycles 1 --log "$work/named.log"
refused "--metrics in a missing folder" "" 1 \
  "zrtbench: cannot write the metrics to '$work/absent/z.prom': cannot make a file in $work/absent: No such file or directory" \
  --metrics "$work/absent/z.prom"
refused "--metrics in a folder nobody cannot write" asNobody 1 \
  "zrtbench: cannot write the metrics to '$work/roots-folder/z.prom': cannot make a file in $work/roots-folder: Permission denied" \
  --runs 2 --metrics "$work/roots-folder/z.prom"
refused "--metrics on a device node" "" 1 "zrtbench: cannot write the metrics to '$work/device.prom': $notRegular" \
  --metrics "$work/device.prom"
refused "--metrics on a link" "" 1 "zrtbench: cannot write the metrics to '$work/link.prom': $notRegular" \
  --each-processor --metrics "$work/link.prom"
refused "--log and --metrics on one file" "" 2 \
  "zrtbench: --log and --metrics name the same file, '$work/./one.prom': give each a file of its own (see zrtbench --help)" \
  --stress 1s --log "$work/one.prom" --metrics "$work/./one.prom"
refused "--log taking --json" "" 2 \
  "zrtbench: --log needs a file name; one that starts with '-' is given as --log=NAME (see zrtbench --help)" \
  --stress 1s --log --json
refused "a repeated option" "" 2 "zrtbench: --runs is given twice; give each option once (see zrtbench --help)" \
  --runs 2 --runs 3
# Nothing was made, replaced or written through.
[ "$(cat "$work/target")" = theirs ] && [ "$(cat "$work/shared/nobodys.log")" = theirs ] || fail "a file written through"
[ ! -e "$work/victim" ] || fail "a file made through another user's link"
[ -c "$work/device.prom" ] && [ -L "$work/link" ] && [ -L "$work/link.prom" ] && [ -p "$work/fifo" ] || fail "a device, link or FIFO replaced"
[ ! -e "$work/one.prom" ] || fail "the log made before the refusal"
[ -z "$(ls -A "$work/roots-folder")" ] || fail "left in the folder: $(ls -A "$work/roots-folder")"

# A file named after an option, given on purpose.
(cd "$work" && runInTurn taskset -c "$a" "$bench" --headless --stress 1s --log=--json >/dev/null 2>"$work/err")
rc=$?
[ $rc -eq 0 ] && [ "$(head -c 17 "$work/--json")" = '{"type":"machine"' ] ||
  fail "--log=--json: exit $rc, the file holds '$(head -c 60 "$work/--json" 2>/dev/null)'"

# A full disk: the first line of the log cannot be written, and says why.
mkdir "$work/full"
runInTurn unshare -m bash -c '
  mount -t tmpfs -o size=16k tmpfs "$1" && { dd if=/dev/zero of="$1/fill" bs=4k count=8 2>/dev/null; exec "${@:2}"; }' \
  _ "$work/full" taskset -c "$a" "$bench" --headless --stress 1s --log "$work/full/s.log" >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 1 ] || fail "full disk: exit $rc, want 1"
[ "$(cat "$work/err")" = "zrtbench: cannot write the log any more (No space left on device): the screen ends" ] ||
  fail "full disk: '$(cat "$work/err")'"
echo "ok full disk: $(cat "$work/err")"

# Starts the program with ARGS in the background, as $pid, once it has the
# machine, standard output to $work/out and error to $work/err; returns once
# FILE holds PATTERN (or the program ended).
startUntil() {
  local file=$1 pattern=$2
  shift 2
  for _ in $(seq 20); do
    rm -f "$file"
    awaitTurn
    "$@" >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 200); do
      grep -q "$pattern" "$file" 2>/dev/null && return 0
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    wait "$pid"
    pid=
    grep -q 'another benchmark is running' "$work/err" || return 1
  done
  return 1
}

# The log's write of the first turn's end never returns: SIGINT and SIGTERM
# still end the screen, with its summary, 3 s after they asked.
for signal in INT TERM; do
  startUntil "$work/hung.log" '"type":"turn"' "${interruptible[@]}" env ZRT_HUNG_SYNC_FROM=3 LD_PRELOAD="$hungSync" \
    taskset -c "$a" "$bench" --headless "${screen[@]}" --cycles 3 --log "$work/hung.log" ||
    { fail "SIG$signal with the log's write hung: the screen never logged a turn: $(cat "$work/err")"; continue; }
  sleep 0.5
  start=$(date +%s%N)
  kill -"$signal" "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  took=$((($(date +%s%N) - start) / 1000000))
  if kill -0 "$pid" 2>/dev/null; then
    fail "SIG$signal with the log's write hung: still running after $took ms"
    kill -9 "$pid"
  fi
  wait "$pid"
  rc=$?
  pid=
  want=$([ $signal = TERM ] && echo 143 || echo 0)
  [ $rc -eq "$want" ] || fail "SIG$signal with the log's write hung: exit $rc, want $want"
  by=$([ $signal = TERM ] && echo SIGTERM || echo 'an interrupt')
  grep -q "^Stress test : .* 1 turn, ended by $by$" "$work/out" || fail "SIG$signal: no summary: $(cat "$work/out")"
  [ "$(cat "$work/err")" = "zrtbench: cannot write the log any more (its write has not returned 3 s after the stop was asked): its last line is lost" ] ||
    fail "SIG$signal: standard error '$(cat "$work/err")'"
  echo "ok SIG$signal with the log's write hung: exit $rc after $took ms, with the summary"
done

# A log of this screen, killed in its first turn, as the base of the logs below.
startUntil "$work/base.log" '"type":"running"' taskset -c "$a" "$bench" --headless "${screen[@]}" --cycles 2 \
  --log "$work/base.log"
kill -9 "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=
[ "$(screenLogEntries "$work/base.log" | tr '\n' ' ')" = "machine:: running:1:$a " ] ||
  fail "the base log holds $(screenLogEntries "$work/base.log" | tr '\n' ' ')"

# Another machine's log (64 processors, another brand, a turn that failed
# on processor 13): refused before anything runs, the log left as it was.
python3 - "$work/base.log" "$work/other.log" <<'PY'
import json, sys
machine = json.loads(open(sys.argv[1]).readline())
machine.update(brand="Intel(R) Xeon(R) Gold 6338", processors=64)
turn = {"type": "turn", "cycle": 1, "position": 0, "processor": 13, "seconds": 1.0, "valid": False}
open(sys.argv[2], "w").write(json.dumps(machine) + "\n" + json.dumps(turn) + "\n")
PY
brand=$(python3 -c 'import json, sys; print(json.loads(open(sys.argv[1]).readline())["brand"])' "$work/base.log")
before=$(md5sum <"$work/other.log")
refused "another machine's log" "taskset -c $a" 2 \
  "zrtbench: the log $work/other.log is not this screen's, so it is not resumed: processor 'Intel(R) Xeon(R) Gold 6338' in the log, '$brand' here; processors 64 in the log, 1 here; processor 13 in the log, not one of this screen's; to start afresh, give another --log file or move this one away" \
  "${screen[@]}" --cycles 2 --log "$work/other.log"
[ "$(md5sum <"$work/other.log")" = "$before" ] || fail "another machine's log: written to"
refused "its own log with another order" "taskset -c $a" 2 \
  "zrtbench: the log $work/base.log is not this screen's, so it is not resumed: order set in the log, alternate here; to start afresh, give another --log file or move this one away" \
  --each-processor --stress 1s --cycles 2 --order alternate --log "$work/base.log"

# Numbers out of range, each a line of damage: processor 2^32 + A never
# wraps to A (which would be skipped as failed), cycle 2^32 - 1 never to 0,
# seconds -5 never to a time under load; after A's first turn, ended, the
# screen resumes at A's next cycle.
cp "$work/base.log" "$work/ranges.log"
cat >>"$work/ranges.log" <<EOF
{"type":"turn","cycle":1,"position":0,"processor":$a,"seconds":1.0,"runs":1,"speed":1.0,"valid":true,"interrupted":false,"worker_ran":true}
{"type":"turn","cycle":1,"position":0,"processor":$((4294967296 + a)),"seconds":1.0,"valid":false}
{"type":"turn","cycle":4294967295,"position":0,"processor":$a,"seconds":1.0,"valid":true}
{"type":"turn","cycle":1,"position":0,"processor":$a,"seconds":-5,"valid":false}
EOF
runInTurn taskset -c "$a" "$bench" --headless "${screen[@]}" --cycles 2 --log "$work/ranges.log" >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 0 ] || fail "numbers out of range: exit $rc, want 0: $(cat "$work/err")"
[ "$(cat "$work/err")" = "zrtbench: the last entry was processor $a, ended: resumed at $a" ] ||
  fail "numbers out of range: standard error '$(cat "$work/err")'"
grep -qE "^ +2 +$a +[0-9-]+ +[0-9-]+ +[0-9]+\.[0-9]{3} +[0-9]+ .* OK$" "$work/out" || fail "numbers out of range: no turn of $a in cycle 2: $(cat "$work/out")"
! grep -q "under load\|failed before" "$work/out" || fail "numbers out of range: read as a failure: $(cat "$work/out")"
echo "ok numbers out of range: $(cat "$work/err")"

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
