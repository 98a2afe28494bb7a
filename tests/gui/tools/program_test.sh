#!/usr/bin/env bash
# korvane-gui.exe as a user meets it: started under Wine on the current X display, its dialog
# appears and takes the keyboard; the fields are filled key by key (Tab from OK, where the focus
# starts), Enter converts, the program ends, and the database equals what korvane.exe writes for
# the same source, type and name. The keys come through the X server (xdotool), so Wine handles
# them as it handles a person's.
#   tests/gui/tools/program_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../../.." && pwd)
wine_run=$root/tools/wine-run.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
for i in $(seq 3000); do echo "line $i of a story that is long enough to take a few records"; done >story.txt
windows_dir=$("$wine_run" winepath.exe -w "$dir" 2>/dev/null | tr -d '\r')

"$wine_run" "$build/korvane-gui.exe" &
program=$!
if ! window=$(timeout 60 xdotool search --sync --name '^Korvane GUI$' | head -1) || [ -z "$window" ]; then
  echo "program_test.sh: the dialog did not appear" >&2
  kill "$program" 2>/dev/null || true
  exit 1
fi
sleep 1  # the dialog takes the focus once shown
keys() { xdotool key --delay 60 "$@"; }
text() { xdotool type --delay 15 "$1"; }
keys Tab Tab Tab                      # OK, Cancel, Source File, the source field
text "$windows_dir\\story.txt"
keys Tab                              # the name field
text "Story"
keys Tab Tab                          # Output File, the output field
text "$windows_dir\\story.hdb"
keys Tab                              # the type box
text "Text"
keys Return
status=0
timeout 60 tail --pid="$program" -f /dev/null || status=$?
if [ "$status" -ne 0 ]; then
  echo "program_test.sh: the program did not end after Enter" >&2
  kill "$program" 2>/dev/null || true
  exit 1
fi
wait "$program" || true

test -s story.hdb || { echo "program_test.sh: no database written" >&2; exit 1; }
"$wine_run" "$build/korvane.exe" convert story.txt --type Text --name Story -o expected.hdb >/dev/null
cmp story.hdb expected.hdb
test "$(tr -d '\r' <'Korvane GUI.cfg' | tail -c +2)" = "$windows_dir\\story.hdb"
echo "korvane-gui.exe converted story.txt"
