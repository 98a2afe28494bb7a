#!/usr/bin/env bash
# Runs a command that opens windows: on the current X display, or, when there is none, on a
# virtual one of its own. The Windows dialog tests start through it (then through Wine).
#   tests/gui/tools/with-display.sh COMMAND [ARGUMENT]...
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$@"
