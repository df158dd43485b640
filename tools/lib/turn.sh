# Sourced by the scripts that run the Linux program where others may run it
# too: it runs one benchmark per machine at a time, and one started meanwhile
# ends at once, saying so. These wait for their turn instead.

# True while a run of the program holds the machine (its abstract socket).
benchmarkRunning() { grep -q ' @zrtbench-run$' /proc/net/unix 2>/dev/null; }

# Waits, for ten minutes at most, until no run holds the machine.
awaitTurn() {
  for _ in $(seq 6000); do benchmarkRunning || return 0; sleep 0.1; done
  return 1
}

# Runs "$@" once it has the machine: its standard output and error pass
# through, and a run that found the machine taken is started again.
runInTurn() {
  local err rc
  err=$(mktemp "${TMPDIR:-/tmp}/zrt-turn.XXXXXX")
  for _ in $(seq 100); do
    awaitTurn
    "$@" 2>"$err"
    rc=$?
    [ $rc -eq 1 ] && grep -q 'another benchmark is running' "$err" && continue
    break
  done
  cat "$err" >&2
  rm -f "$err"
  return $rc
}
