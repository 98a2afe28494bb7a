#!/usr/bin/env bash
# Takes docs/dialog-windows.png: the main dialog of korvane-gui.exe as a Windows user sees it right
# after picking a source file, and docs/progress-windows.png, the window a long conversion shows;
# drawn by the Win32 backend under Wine on a virtual X display. Wine runs them in a desktop window
# of its own, so that the frames and captions are the system's, not those of an X window manager.
#   docs/screenshot-windows.sh [BUILD_DIR]     (default: build/windows, cross-built with MinGW-w64)
# Needs Debian's xvfb and fonts-wine (Wine's Marlett draws the caption's buttons).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
for package in xvfb fonts-wine; do
  if ! dpkg -s "$package" >/dev/null 2>&1; then
    echo "screenshot-windows.sh: needs $package (apt-get install $package)" >&2
    exit 1
  fi
done
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target korvane_dialog_screenshot

tools/wine-run.sh cmd.exe /c exit >/dev/null 2>&1 || true  # makes the Wine prefix the first time
for picture in dialog progress; do
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    tools/wine-run.sh explorer /desktop=Korvane,800x600 "$build/korvane_dialog_screenshot.exe" \
    "docs/$picture-windows.png" $([ "$picture" = dialog ] || echo "$picture")
  test -s "docs/$picture-windows.png"
  echo "docs/$picture-windows.png written"
done
