#!/bin/bash
# The benchmark under weston. Headless (no input seat), where SDL's video
# start crashes the process that makes it: one line of ours on stderr, the
# report on stdout, exit 0. Nested on Xvfb (which has a seat): the run is
# shown in a full-screen window, presented at least once per view, and ends
# sound; SDL's box on Wayland needs zenity, so where it is missing no box is
# shown and the program ends after the report.
# Usage: display_weston.sh ZRTBENCH
set -u
bench=$1
tools=$(dirname "$0")/../../tools
source "$tools/lib/screen.sh"
command -v weston >/dev/null || { echo "FAIL: weston is not installed (tools/install-deps installs it)"; exit 1; }
cpus=$(python3 -c "import os; print(','.join(map(str, sorted(os.sched_getaffinity(0))[-2:])))")

# Wayland's sockets live in a private runtime folder.
export XDG_RUNTIME_DIR=$screenWork/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

failures=0
fail() { echo "FAIL $case: $*"; failures=$((failures + 1)); }

# Starts weston with backend $1 on socket $2 (further arguments to weston) and
# waits for its socket.
startWeston() {
  local backend=$1 socket=$2
  shift 2
  weston --backend="$backend" --socket="$socket" --idle-time=0 "$@" >"$screenWork/weston-$socket.log" 2>&1 &
  ownProcess $!
  for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$socket" ] && return 0; sleep 0.1; done
  tail -5 "$screenWork/weston-$socket.log"
  return 1
}

# Runs the benchmark with the environment given; sets $status.
run() {
  env "$@" timeout 300 taskset -c "$cpus" "$bench" >"$screenWork/out" 2>"$screenWork/err"
  status=$?
}
reported() { grep -q 'Speed \[Million Iterations / Second\] : *[0-9]*\.[0-9][0-9][0-9]' "$screenWork/out"; }
offscreenSound() {  # the display named, as the line must name it
  [ "$status" -eq 0 ] || fail "exit status $status"
  reported || fail "no report on stdout"
  grep -q "^zrtbench: cannot open display $1 (.*), drawing off-screen\$" "$screenWork/err" ||
    fail "no line of ours that names $1"
  [ "$(wc -l <"$screenWork/err")" -eq 1 ] || fail "more than our one line on stderr"
  [ "$failures" -eq 0 ] && { echo "ok: $case"; sed 's/^/  /' "$screenWork/err"; }
  [ "$failures" -eq 0 ] || sed 's/^/  stderr: /' "$screenWork/err"
}

startWeston headless-backend.so wayland-0 || { echo "FAIL: weston's headless backend did not start"; exit 1; }

case="weston headless"
run -u DISPLAY WAYLAND_DISPLAY=wayland-0
offscreenSound wayland-0

# An X display that nobody serves beside a seatless compositor on the default
# socket: only X is tried, and its failure is what the line says.
unused=
for n in $(seq 990 999); do [ -e "/tmp/.X11-unix/X$n" ] || { unused=$n; break; }; done
case="unreachable X display, weston headless on wayland-0"
run -u WAYLAND_DISPLAY DISPLAY=":$unused"
offscreenSound ":$unused"

case="weston nested on Xvfb"
startScreen 1024x768x24 || { echo "FAIL: Xvfb did not start"; exit 1; }
if startWeston x11-backend.so zrt-nested --width=1024 --height=768; then
  # The client's protocol log shows the window asked full-screen, configured to
  # the whole output, and its frames.
  run -u DISPLAY WAYLAND_DISPLAY=zrt-nested WAYLAND_DEBUG=client
  [ "$status" -eq 0 ] || fail "exit status $status"
  reported || fail "no report on stdout"
  log=$screenWork/err
  grep -q 'xdg_toplevel@[0-9]*\.set_fullscreen(' "$log" || fail "the window was not asked full-screen"
  grep -q 'xdg_toplevel@[0-9]*\.configure(1024, 768, ' "$log" || fail "the window was not configured to the 1024x768 output"
  commits=$(grep -c 'wl_surface@[0-9]*\.commit()' "$log")
  [ "$commits" -ge 80 ] || fail "$commits frames committed, fewer than the 80 views"
  # Beside the protocol log, only libdecor's lines about its plugins; a line of
  # ours (drawing off-screen, a window lost) is a fault here.
  said=$(grep -v '^\[' "$log" | grep -v -e '^Couldn.t open plugin directory' -e '^No plugins found')
  [ -z "$said" ] || fail "standard error beside the protocol log: $(echo "$said" | head -5)"
  [ "$failures" -eq 0 ] && echo "ok: $case ($commits frames)"
else
  fail "weston did not start on Xvfb"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all cases passed"
