#!/bin/bash
# The benchmark where nothing can be shown: no display named at all (an empty
# variable names none), or one that SDL cannot reach. Each run must print the
# report and end with exit code 0, without a window and without waiting for a
# box that nobody could close; a display named but not reached is told in one
# line of ours, and only that.
# Usage: display_headless.sh ZRTBENCH
set -u
bench=$1
out=$(mktemp "${TMPDIR:-/tmp}/zrt-headless.XXXXXX")
trap 'rm -f "$out" "$out.err"' EXIT

# A display number that no server serves.
unused=
for n in $(seq 990 999); do [ -e "/tmp/.X11-unix/X$n" ] || { unused=$n; break; }; done

failed=0
run() {  # name, the display the line on stderr must name ("" for none), environment
  local name=$1 named=$2
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY "$@" timeout 300 "$bench" >"$out" 2>"$out.err"
  local rc=$?
  local said=$(cat "$out.err")
  local want=
  [ -n "$named" ] && want="zrtbench: cannot open display $named ("
  if [ -z "$want" ] && [ -n "$said" ]; then
    echo "FAIL $name: said '$said'"; failed=1
  elif [ -n "$want" ] && { [ "${said#"$want"}" = "$said" ] || [ "${said%, drawing off-screen}" = "$said" ] ||
                           [ "$(wc -l <"$out.err")" -ne 1 ]; }; then
    echo "FAIL $name: stderr is not one line of ours that names $named: '$said'"; failed=1
  elif [ "$rc" -ne 0 ]; then
    echo "FAIL $name: exit code $rc"; failed=1
  elif ! grep -aq 'Speed \[Million Iterations / Second\] : *[0-9]*\.[0-9][0-9][0-9]' "$out" ||
       ! grep -aq 'Logical CPU cores detected : *[1-9]' "$out"; then
    echo "FAIL $name: no report"; failed=1
  else
    echo "ok $name${said:+: $said}"
  fi
  [ "$failed" -eq 0 ] || tr '\r' '\n' <"$out"
}

run "no display" ""
# An empty variable names no display: nothing to say, and no driver of SDL's
# own choosing (its off-screen one) beside the run.
run "empty DISPLAY" "" DISPLAY=
run "empty DISPLAY and WAYLAND_DISPLAY" "" DISPLAY= WAYLAND_DISPLAY= XDG_RUNTIME_DIR=
run "unreachable X display" ":$unused" DISPLAY=":$unused"
run "garbage X display" "no:such:display" DISPLAY="no:such:display"
run "unreachable Wayland display" "zrt-none-$unused" WAYLAND_DISPLAY="zrt-none-$unused" XDG_RUNTIME_DIR=/tmp

# A server that wants a cookie this process does not have: Xlib's own
# complaint must not stand beside ours, not even from the report box.
auth=$(mktemp -d "${TMPDIR:-/tmp}/zrt-auth.XXXXXX")
xauth -f "$auth/cookie" add :0 . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" 2>/dev/null
Xvfb -displayfd 3 -auth "$auth/cookie" -nolisten tcp 3>"$auth/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$auth/display" ] && break; sleep 0.1; done
if [ -s "$auth/display" ]; then
  locked=":$(cat "$auth/display")"
  run "X display without authorisation" "$locked" DISPLAY="$locked" XAUTHORITY="$auth/none"
else
  echo "FAIL X display without authorisation: Xvfb did not start"; failed=1
fi
kill $xvfb; wait $xvfb 2>/dev/null
rm -rf "$auth"
exit $failed
