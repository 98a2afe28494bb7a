#!/usr/bin/env bash
# Peak memory of reading databases that claim more than they hold, through the `korvane` program,
# read from /usr/bin/time: each must stay under 64 MiB however large the header's counts or the
# payload:
#   - a 1 GiB sparse file (a few KiB on disk) whose header claims the most records that fit;
#   - 1 GiB of zeros on a pipe (`head -c 1G /dev/zero | korvane inspect -`);
#   - a 20 MB "GrayscaleFile2" database of 1 GiB of zero pieces (no picture's payload), inspected
#     and previewed;
#   - `preview` of the same database typed "Text" (no pictures at all).
# Usage: bench/reader_memory.sh [BUILD]   (a release build: cmake -S . -B build/rel
#        -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF && cmake --build build/rel --target korvane)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/rel}
korvane=$build/korvane
dir=/tmp/korvane-reader-bench
mkdir -p "$dir"

# The header of a database named and typed as given, claiming `count` records.
header() { # TYPE COUNT
    python3 - "$1" "$2" <<'PY'
import struct, sys
kind, count = sys.argv[1].encode(), int(sys.argv[2])
sys.stdout.buffer.write(b"".ljust(32, b"\0") + kind.ljust(32, b"\0") + struct.pack("<H", 0x8939) + bytes(22) + struct.pack("<I", count))
PY
}

gib=$((1 << 30))
if [ ! -f "$dir/sparse.hdb" ]; then
    header Text $(((gib - 92) / 17)) > "$dir/sparse.hdb"
    truncate -s $gib "$dir/sparse.hdb"
fi
if [ ! -f "$dir/zeros-gray.hdb" ]; then
    truncate -s $gib "$dir/zeros.bin"
    "$korvane" convert "$dir/zeros.bin" --type Text -o "$dir/zeros-text.hdb"
    rm -f "$dir/zeros.bin"
    cp "$dir/zeros-text.hdb" "$dir/zeros-gray.hdb"
    # The type field at offset 32, 32 bytes.
    python3 - "$dir/zeros-gray.hdb" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(32)
    f.write(b"GrayscaleFile2".ljust(32, b"\0"))
PY
fi

measure() { # LABEL COMMAND (a shell command line)
    /usr/bin/time -f "%e %M" -o "$dir/time.txt" bash -c "$2" >/dev/null 2>&1 || true
    read -r s m < <(tail -n 1 "$dir/time.txt")
    printf "%-58s %6.2f s, peak %7.1f MiB\n" "$1" "$s" "$(awk "BEGIN{print $m/1024}")"
}

echo "$(date -u '+%F %H:%M') UTC, load $(cut -d' ' -f1-3 /proc/loadavg)"
ls -ls "$dir"/*.hdb
measure "inspect: 1 GiB sparse file, most records" "$korvane inspect $dir/sparse.hdb"
measure "inspect -: 1 GiB of zeros on a pipe" "head -c 1G /dev/zero | $korvane inspect -"
measure "inspect: GrayscaleFile2 of 1 GiB of zero pieces" "$korvane inspect $dir/zeros-gray.hdb"
measure "preview: GrayscaleFile2 of 1 GiB of zero pieces" "$korvane preview $dir/zeros-gray.hdb -o $dir/p.png"
measure "preview: Text database of 1 GiB of zero pieces" "$korvane preview $dir/zeros-text.hdb -o $dir/p.png"
measure "extract -o: Text database of 1 GiB of zero pieces" "$korvane extract $dir/zeros-text.hdb -o /dev/null"
echo "Goal: every peak under 64 MiB."
