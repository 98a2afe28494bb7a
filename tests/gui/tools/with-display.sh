#!/usr/bin/env bash
# Runs a command that opens windows: on the current X display, or, when there is none, on a
# virtual one of its own. The Windows dialog tests start through it (then through Wine). The X
# server picks a free display number itself (-displayfd), so two starting together never reach
# for the same one. A whole test run is quicker and steadier on one display: run ctest under
# xvfb-run, and this passes the display on.
#   tests/gui/tools/with-display.sh COMMAND [ARGUMENT]...
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || { echo "with-display.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
export DISPLAY=:$(tr -d '[:space:]' <"$dir/display")
status=0
"$@" || status=$?
exit $status
