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
