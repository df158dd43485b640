# Sourced by the scripts that run the Windows program: a 32-bit Wine prefix of
# their own, and its end (the prefix's wineserver stopped).

# Uses folder $1 as a fresh prefix: exports what Wine needs to find it.
useWinePrefix() {
  export WINEPREFIX=$1 WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
}

# Creates the prefix's files up front, so that the first run is not timed
# with Wine's own set-up.
bootWinePrefix() { WINEDEBUG=-all timeout 180 wineboot -i >/dev/null 2>&1; }

# Stops the prefix's wineserver and whatever still runs in it.
stopWinePrefix() {
  timeout 20 wineserver -k 2>/dev/null
  timeout 20 wineserver -w 2>/dev/null
  return 0
}

# Prints the id of the first window whose name matches pattern $1 once it
# exists; gives up after $2 seconds, or at once when process $3 has ended.
waitWineWindow() {
  local deadline=$(($(date +%s) + $2)) id
  while [ "$(date +%s)" -lt "$deadline" ]; do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Presses Return in box $1 until process $2 ends (four tries, 5 s each): sent
# to the window first, then typed into it once it has the focus.
dismissWineBox() {
  for try in 1 2 3 4; do
    if [ $((try % 2)) -eq 1 ]; then
      xdotool key --window "$1" Return 2>/dev/null
    else
      xdotool windowfocus "$1" key Return 2>/dev/null
    fi
    for _ in $(seq 50); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$2" 2>/dev/null || return 0
  done
}

# The text of the first message box in Wine's trace+msgbox log $1, each
# carriage return shown as \r.
wineBoxText() { grep -a -m1 'trace:msgbox:MSGBOX_OnInit' "$1" | sed -e 's/^.*MSGBOX_OnInit L"//' -e 's/"$//'; }
