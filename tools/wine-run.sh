#!/usr/bin/env bash
# Runs a Windows program under Wine: tools/wine-run.sh PROGRAM.exe [ARGUMENT]...
# CMake starts the cross-built test programs through this script (CMAKE_CROSSCOMPILING_EMULATOR).
# The Wine prefix lives in build/wine (WINEPREFIX overrides it) and is made once, under a lock, so
# that tests started side by side by ctest -j do not each try to set it up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

wine=${KORVANE_WINE:-}
if [ -z "$wine" ]; then
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null || true)" "$(command -v wine 2>/dev/null || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine=$candidate; break; fi
  done
fi
if [ -z "$wine" ]; then
  echo "wine-run.sh: Wine not found (apt-get install wine64)" >&2
  exit 127
fi

export WINEPREFIX=${WINEPREFIX:-$root/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing here needs them, and Wine would otherwise offer to download them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64

if [ ! -f "$WINEPREFIX/.korvane-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.korvane-ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      # Wait until the server has written the new prefix's registry.
      for server in "$(dirname "$wine")/wineserver64" "$(dirname "$wine")/wineserver"; do
        if [ -x "$server" ]; then "$server" -w || true; break; fi
      done
      touch "$WINEPREFIX/.korvane-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# Wine draws the caption's buttons with Marlett, which it takes from the prefix's fonts (Debian's
# fonts-wine has it; without it the buttons show empty boxes).
fonts=$WINEPREFIX/drive_c/windows/Fonts
if [ -d "$fonts" ] && [ -f /usr/share/wine/fonts/marlett.ttf ] && [ ! -f "$fonts/marlett.ttf" ]; then
  cp /usr/share/wine/fonts/marlett.ttf "$fonts/" 2>/dev/null || true
fi

exec "$wine" "$@"
