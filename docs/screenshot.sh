#!/usr/bin/env bash
# Takes docs/dialog.png, the main dialog as a user sees it right after picking a source file, and
# docs/progress.png, the window a long conversion shows; drawn by the real program code on a
# virtual X display with Qt's xcb platform.
#   docs/screenshot.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target korvane_dialog_screenshot
for picture in dialog progress; do
  ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    env QT_QPA_PLATFORM=xcb "$build/korvane_dialog_screenshot" "docs/$picture.png" \
    $([ "$picture" = dialog ] || echo "$picture")
  echo "docs/$picture.png written"
done
