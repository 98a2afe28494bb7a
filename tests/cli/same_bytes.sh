#!/usr/bin/env bash
# The Windows build and the WebAssembly build write the same files as the Linux build: every JPEG,
# BMP, GIF and WebP of the shared test pictures, the PNG suite's basic files (basn*), the HEIC and
# AVIF files of FIXTURES_DIR/heif (when OTHER_KORVANE reads them) and texts of 0, 1, 2048 and 5000 bytes are
# converted by both programs, and the databases, the messages, the exit statuses and a preview of
# each picture format are compared byte for byte; so are UTF-8 texts stored in Windows-1252.
#   tests/cli/same_bytes.sh LINUX_KORVANE OTHER_KORVANE FIXTURES_DIR WORK_DIR
# OTHER_KORVANE is korvane.exe, run through tools/wine-run.sh, or korvane-node.js, run through
# tools/node-run.sh. Registered with ctest by the Windows and WebAssembly builds.
set -euo pipefail
linux=$(realpath -m "$1") other=$(realpath -m "$2") fixtures=$(realpath -m "$3") work=$(realpath -m "$4")
tools="$(cd "$(dirname "$0")/../.." && pwd)/tools"
heif_pictures=$fixtures/heif
case "$other" in
  *.exe) launcher=$tools/wine-run.sh ;;
  *.js) launcher=$tools/node-run.sh ;;
  *) echo "not a Windows or node program: $other"; exit 1 ;;
esac

[ -x "$linux" ] || { echo "no Linux program at $linux"; exit 1; }
[ -f "$other" ] || { echo "no program at $other"; exit 1; }
[ -d "$fixtures" ] || { echo "no test pictures at $fixtures"; exit 1; }

rm -rf "$work"
mkdir -p "$work/sources/texts" "$work/linux" "$work/other"
cd "$work"

# Texts whose bytes include "\r\n" and 0x1A, which a text-mode read or write on Windows would change.
for size in 0 1 2048 5000; do
  perl -e 'print map { chr(($_ * 7 + 13) % 256) } 0 .. $ARGV[0] - 1' "$size" >"sources/texts/text$size.txt"
done
# A text of 1 MiB: 512 pieces, enough for the compression threads to share the work.
mkdir -p sources/large
perl -e 'print map { chr(($_ * $_ + 13) % 251) } 0 .. 1048575' >sources/large/large.txt
# UTF-8 texts stored in Windows-1252: a byte-order mark, quotes, dashes, accents, the euro, a
# ligature, characters the code page lacks; and a text that is not UTF-8, refused alike.
mkdir -p sources/utf8
printf '\xef\xbb\xbf\xe2\x80\x9cCaf\xc3\xa9\xe2\x80\x9d \xe2\x80\x94 \xe2\x82\xac5 \xef\xac\x81ne \xe2\x80\x83\xe4\xb8\xad \xf0\x9f\x98\x80\r\nend\n' \
  >sources/utf8/quotes.txt
printf 'na\xefve\n' >sources/utf8/latin1.txt
# Pictures, each folder of them kept as its own batch (names repeat between folders).
pictures=(\( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.bmp' -o -iname '*.gif' -o -iname '*.webp'
          -o -path '*/pngsuite/basn*.png' \))
batches=(texts)
while IFS= read -r folder; do
  rel=${folder#"$fixtures"/}
  batch=pictures-${rel//\//-}
  mkdir -p "sources/$batch"
  find "$folder" -maxdepth 1 -type f "${pictures[@]}" -exec cp {} "sources/$batch/" \;
  batches+=("$batch")
done < <(find "$fixtures" -type f "${pictures[@]}" -printf '%h\n' | sort -u)
# HEIC and AVIF from the project's own folder, a batch each (their names repeat), unless the other
# build is one made without libheif (it says so for every such file).
mkdir -p sources/pictures-heic sources/pictures-avif
cp "$heif_pictures"/*.heic sources/pictures-heic/
# The damaged one is refused on both, but libheif's message for it differs between Debian's
# security revisions (the Linux package is two ahead of the sources the cross builds can fetch).
rm sources/pictures-heic/testorig-damaged.heic
cp "$heif_pictures"/*.avif sources/pictures-avif/
heif=1
probe=$(cd sources && "$launcher" "$other" preview pictures-heic/testorig.heic -o ../probe.png 2>&1 || true)
if [[ $probe == *"reads no HEIC or AVIF pictures"* ]]; then
  heif=0
  rm -rf sources/pictures-heic sources/pictures-avif
else
  batches+=(pictures-heic pictures-avif)
fi
rm -f probe.png

run() { # SIDE ARGUMENT... (run in sources/, with relative paths and forward slashes for both)
  local side=$1; shift
  if [ "$side" = linux ]; then "$linux" "$@"; else "$launcher" "$other" "$@"; fi
}

cd sources
for side in linux other; do
  for batch in "${batches[@]}"; do
    type=GrayscaleFile2
    [ "$batch" = texts ] && type=Text
    mkdir -p "../$side/$batch"
    files=("$batch"/*)
    status=0
    # No progress line: whether one is shown depends on how long a picture takes (the 16384 x 16384
    # animation's canvas is past the half second under node), and the messages are compared.
    run "$side" convert "${files[@]}" --type "$type" --no-progress --out-dir "../$side/$batch" \
      >"../$side/$batch.out" 2>"../$side/$batch.err" </dev/null || status=$?
    echo "$status" >"../$side/$batch.status"
  done
  mkdir -p "../$side/utf8"
  status=0
  run "$side" convert utf8/quotes.txt utf8/latin1.txt --type Text --text-encoding windows-1252 --no-progress --out-dir "../$side/utf8" \
    >"../$side/utf8.out" 2>"../$side/utf8.err" </dev/null || status=$?
  echo "$status" >"../$side/utf8.status"
  for threads in 1 2; do
    mkdir -p "../$side/threads$threads"
    run "$side" convert large/large.txt --type Text --threads "$threads" --out-dir "../$side/threads$threads" >/dev/null
  done
  run "$side" preview pictures-jpeg/testorig.jpg -o "../$side/testorig.png" >/dev/null
  run "$side" preview pictures-bmpsuite-g/rgb24.bmp -o "../$side/rgb24.png" >/dev/null
  run "$side" preview pictures-png-pngsuite/basn2c08.png -o "../$side/basn2c08.png" >/dev/null
  run "$side" preview pictures-gif/porsche.gif -o "../$side/porsche.png" >/dev/null
  run "$side" preview pictures-webp/test.webp -o "../$side/test.png" >/dev/null
  if [ $heif -eq 1 ]; then
    run "$side" preview pictures-heic/example.heic -o "../$side/example.png" >/dev/null
    run "$side" preview pictures-avif/testorig.avif -o "../$side/testorig-avif.png" >/dev/null
  fi
done
cd ..

databases=$(find linux -name '*.hdb' | wc -l)
sources=$(find sources -type f | wc -l)
if ! diff -r linux other >diff.txt; then
  head -n 40 diff.txt
  echo "the builds differ (whole list: $work/diff.txt)"
  exit 1
fi
[ "$databases" -gt 0 ] || { echo "no database was written"; exit 1; }
cmp other/threads1/large.hdb other/threads2/large.hdb || { echo "the thread count changed the file"; exit 1; }
echo "$sources sources: $databases databases (one written with 1 and 2 threads), $((5 + 2 * heif)) previews, every message and exit status alike from both builds"
