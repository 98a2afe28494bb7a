#!/usr/bin/env bash
# What a Windows user gets, in one folder: the programs (stripped), the README and the licences of
# what the programs hold. The zip and the installer are both made from it.
#   tools/win32/stage.sh BUILD_DIR STAGE_DIR VERSION
set -euo pipefail
build=$1
stage=$2
version=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
# Licence texts of what the programs link statically (from the machine's packages).
notices=(libjpeg62-turbo libpng16-16 libgif7 libwebp7 libwebpdemux2 libz-mingw-w64 mingw-w64-common)

rm -rf "$stage"
mkdir -p "$stage/licenses"
for exe in korvane.exe korvane-gui.exe; do
  [ -f "$build/$exe" ] && x86_64-w64-mingw32-strip -o "$stage/$exe" "$build/$exe"
done
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/tools/win32/README.txt.in" >"$stage/README.txt"
for p in "${notices[@]}"; do
  sed -e 's/$/\r/' "/usr/share/doc/$p/copyright" >"$stage/licenses/$p.txt"
done
