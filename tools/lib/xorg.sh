# Sourced after screen.sh by the scripts that need a real X server that can
# switch modes: Xorg with the dummy video driver (xorg-dummy.conf beside this
# file: a desktop at 1280x1024, with 1024x768 and 800x600 among its modes).
# Xvfb has one mode only, so only this server shows a mode switch and whether
# it is given back. Needs root (Xorg with a config file of its own).

xorgConfig=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/xorg-dummy.conf

# Starts Xorg with the dummy driver on a free display and exports DISPLAY;
# returns 1, showing the end of its log, if it does not come up within 20 s.
startXorgDummy() {
  Xorg -displayfd 3 -config "$xorgConfig" -noreset -nolisten tcp -novtswitch -sharevts \
    -logfile "$screenWork/xorg.log" 3>"$screenWork/xorg-display" >"$screenWork/xorg.out" 2>&1 &
  ownProcess $!
  for _ in $(seq 200); do [ -s "$screenWork/xorg-display" ] && break; sleep 0.1; done
  [ -s "$screenWork/xorg-display" ] || { tail -20 "$screenWork/xorg.log" "$screenWork/xorg.out" 2>/dev/null; return 1; }
  export DISPLAY=:$(cat "$screenWork/xorg-display")
  unset WAYLAND_DISPLAY
}

# The mode of the screen's first connected output, e.g. 1280x1024.
screenMode() { xrandr 2>/dev/null | awk '/ connected/ {on = 1; next} on && /\*/ {print $1; exit}'; }
