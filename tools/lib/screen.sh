# Sourced by the test and tool scripts that need a screen: a fresh Xvfb of
# their own, the windows on it, and the clean-up of everything they started.

screenPids=()
screenExitHooks=()
screenWork=$(mktemp -d "${TMPDIR:-/tmp}/zrt-screen.XXXXXX")
stopScreen() {
  for hook in "${screenExitHooks[@]}"; do "$hook" || true; done
  for pid in "${screenPids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${screenPids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$screenWork"
}
trap stopScreen EXIT
trap "exit 1" INT TERM HUP

# Remembers a process to end on exit.
ownProcess() { screenPids+=("$1"); }
# Remembers a command to run on exit, before the processes are ended.
atScreenExit() { screenExitHooks+=("$1"); }

# Starts Xvfb with one screen of $1 (WIDTHxHEIGHTxDEPTH) on a free display,
# Xvfb's options after it (-fbdir DIR) passed on, and exports DISPLAY;
# returns 1 if it does not come up within 10 s.
startScreen() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp "${@:2}" 3>"$screenWork/display" 2>"$screenWork/xvfb.log" &
  ownProcess $!
  for _ in $(seq 100); do [ -s "$screenWork/display" ] && break; sleep 0.1; done
  [ -s "$screenWork/display" ] || { cat "$screenWork/xvfb.log"; return 1; }
  export DISPLAY=:$(cat "$screenWork/display")
  unset WAYLAND_DISPLAY
}

# The id of the first top-level window whose title starts with $1. (xdotool's
# search misses SDL's titles, which are UTF-8 strings.)
# A query that gets no answer (seen once, the X server idle) gives up after
# 10 s instead of holding the caller for ever.
windowId() { timeout 10 xwininfo -root -tree 2>/dev/null | awk -v title="\"$1" 'index($0, title) {print $1; exit}'; }

# Waits up to $2 tenths of a second for a window titled $1 to be on the screen
# (mapped, not just created) and prints its id; gives up early once process $3,
# if given, has ended.
waitForWindow() {
  local id
  for _ in $(seq "$2"); do
    id=$(windowId "$1")
    [ -n "$id" ] && timeout 10 xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$id"; return 0; }
    [ -n "${3:-}" ] && ! kill -0 "$3" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}

# x y width height of window $1 on the screen.
windowGeometry() {
  xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ {x = $2} /Absolute upper-left Y/ {y = $2}
    /Width/ {w = $2} /Height/ {h = $2} END {print x + 0, y + 0, w + 0, h + 0}'
}

# Xvfb paints the root window black where a window goes away; the desktop
# window $1 puts under the benchmark does not, so its last frame stays on the
# screen behind the report box.
startDesktop() {
  local pid
  for attempt in 1 2 3; do
    "$1" 2>>"$screenWork/desktop.log" &
    pid=$!
    ownProcess $pid
    waitForWindow zrt-desktop 100 $pid >/dev/null && return 0
    # Seen rarely on a loaded machine: the window never came; say why, and try again.
    echo "desktop window, attempt $attempt: not on the screen" >&2
    cat "$screenWork/desktop.log" "$screenWork/xvfb.log" >&2 2>/dev/null
    kill $pid 2>/dev/null
  done
  return 1
}

# Presses Return in box $1 and checks that process $2 then ends, within 30 s,
# with exit code 0; calls the sourcing script's fail otherwise.
closeBox() {
  xdotool windowfocus --sync "$1" key Return || fail "could not press Return in the box"
  for _ in $(seq 300); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$2" 2>/dev/null && fail "still running 30 s after the box was closed"
  wait "$2"
  local rc=$?
  [ $rc -eq 0 ] || fail "exit code $rc"
}
