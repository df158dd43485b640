#!/bin/bash
# The benchmark where nothing can be shown: no display named at all, or one that
# SDL cannot reach. Each run must print the report and end with exit code 0,
# without a window and without waiting for a box that nobody could close.
# Usage: display_headless.sh ZRTBENCH
set -u
bench=$1
out=$(mktemp "${TMPDIR:-/tmp}/zrt-headless.XXXXXX")
trap 'rm -f "$out"' EXIT

# A display number that no server serves.
unused=
for n in $(seq 990 999); do [ -e "/tmp/.X11-unix/X$n" ] || { unused=$n; break; }; done

failed=0
run() {
  local name=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY "$@" timeout 300 "$bench" >"$out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAIL $name: exit code $rc"; failed=1
  elif ! grep -aq 'Speed \[Million Iterations / Second\] : *[0-9]*\.[0-9][0-9][0-9]' "$out" ||
       ! grep -aq 'Logical CPU cores detected : *[1-9]' "$out"; then
    echo "FAIL $name: no report"; failed=1
  else
    echo "ok $name"
  fi
  [ "$failed" -eq 0 ] || tr '\r' '\n' <"$out"
}

run "no display"
run "unreachable X display" DISPLAY=":$unused" SDL_VIDEODRIVER=x11
run "unreachable Wayland display" WAYLAND_DISPLAY="zrt-none-$unused" SDL_VIDEODRIVER=wayland
exit $failed
