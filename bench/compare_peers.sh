#!/usr/bin/env bash
# Whole conversions with `korvane` beside the floors and the usual tools, in one run on this machine:
#   - raw: 64 MiB of text  vs  gzip -6, pigz -6 -p 2
#   - picture: a 6000 x 4000 JPEG  vs  ImageMagick's gray 16-level Floyd-Steinberg (full size and 160x160)
# Time is the best of N runs (wall clock); peak memory is the maximum resident set from /usr/bin/time.
# Usage: bench/compare_peers.sh [RUNS]   (after ./build.sh bench, which builds build/korvane and the inputs)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
dir=/tmp/korvane-bench
text=$dir/text64.txt
photo=$dir/photo6000x4000.jpg
korvane=build/korvane
[ -f "$text" ] && [ -f "$photo" ] || build/bench_convert --benchmark_filter=NONE >/dev/null

best() { # COMMAND... : prints "seconds peak_kib" of the fastest of $runs runs
    local best_s="" best_m=""
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%e %M" -o "$dir/time.txt" "$@" >/dev/null 2>&1
        read -r s m < "$dir/time.txt"
        if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; best_m=$m; fi
    done
    echo "$best_s $best_m"
}

row() { # LABEL COMMAND...
    local label=$1; shift
    read -r s m < <(best "$@")
    printf "| %-58s | %6.2f s | %7.0f MB |\n" "$label" "$s" "$(awk "BEGIN{print $m/1024}")"
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u +%F)"
echo
echo "| Command | Time (best of $runs) | Peak memory |"
echo "|---|---|---|"
row "korvane convert 64 MiB text (threads: all)" $korvane convert "$text" -o $dir/t.hdb
row "korvane convert 64 MiB text --threads 1" $korvane convert "$text" -o $dir/t.hdb --threads 1
command -v gzip >/dev/null && row "gzip -6 64 MiB text" sh -c "gzip -6 -c '$text' > $dir/t.gz"
command -v pigz >/dev/null && row "pigz -6 -p 2 64 MiB text" sh -c "pigz -6 -p 2 -c '$text' > $dir/t.gz"
row "korvane convert 6000x4000 JPEG (threads: all)" $korvane convert "$photo" -o $dir/p.hdb
row "korvane convert 6000x4000 JPEG --threads 1" $korvane convert "$photo" -o $dir/p.hdb --threads 1
im=$(command -v /usr/bin/convert || command -v convert || true)
if [ -n "$im" ]; then
    row "convert JPG -colorspace Gray -dither FloydSteinberg -colors 16" "$im" "$photo" -colorspace Gray -dither FloydSteinberg -colors 16 $dir/im.png
    row "  the same with -resize 160x160" "$im" "$photo" -colorspace Gray -resize 160x160 -dither FloydSteinberg -colors 16 $dir/im-small.png
fi
echo
echo "Pixels in the JPEG: 24000000 (peak memory per pixel = peak bytes / 24e6)"
