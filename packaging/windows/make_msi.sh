#!/usr/bin/env bash
# The Windows installer, korvane-VERSION-win64.msi: the staged programs, README and licences
# (tools/win32/stage.sh) packed by wixl from korvane.wxs.
#   packaging/windows/make_msi.sh BUILD_DIR VERSION ICON OUTPUT.msi [--same-files]
# --same-files packs the files staged by the last run again, as another build of them (a new
# product code): stripping stamps the programs with the time, so a new staging would differ.
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
icon=$3
output=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$build/msi

if [ "${5:-}" != --same-files ]; then
  rm -rf "$work"
  mkdir -p "$work"
  "$root/tools/win32/stage.sh" "$build" "$work/stage" "$version"
fi
for exe in korvane.exe korvane-gui.exe; do
  [ -f "$work/stage/$exe" ] || { echo "make_msi.sh: $exe is not built" >&2; exit 1; }
done
cp "$icon" "$work/korvane.ico"
cd "$work"
# wixl takes a file's Source relative to the folder it runs in. The licence files become File
# elements of their own, named as staged.
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Include>'
  n=0
  for f in stage/licenses/*.txt; do
    n=$((n + 1))
    echo "  <File Id=\"License$n\" Name=\"$(basename "$f")\" Source=\"$f\"/>"
  done
  echo '</Include>'
} >licenses.wxi
# Windows Installer looks at the first three fields of a version only: the packages a new one
# replaces run up to the next build number.
IFS=. read -r major minor patch _ <<<"$version"
upgrade_maximum=$major.$minor.$((${patch:-0} + 1))
wixl -a x64 -I . -D Version="$version" -D UpgradeMaximum="$upgrade_maximum" -D Stage=stage -D Icon=korvane.ico \
  -o "$output.part" "$here/korvane.wxs"
mv "$output.part" "$output"
echo "Packed $output"
