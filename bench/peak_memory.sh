#!/usr/bin/env bash
# Peak memory and time of whole conversions through the `korvane` program, read from /usr/bin/time:
#   - raw: a 1 GiB text file (the 64 MiB text of bench_convert, 16 times over), whose peak must stay
#     under 64 MiB because the source is streamed a block at a time; the 64 MiB text beside it, so
#     that time per MiB and peak can be compared across sizes;
#   - picture: the 6000 x 4000 JPEG, whose peak must stay under 2 bytes per source pixel.
# Prints the load average before and after, since the machine's two cores are shared.
# Usage: bench/peak_memory.sh [RUNS] [BUILD]   (after ./build.sh bench; RUNS defaults to 3)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${2:-build}
dir=/tmp/korvane-bench
text=$dir/text64.txt
big=$dir/text1g.txt
photo=$dir/photo6000x4000.jpg
korvane=$build/korvane
[ -f "$text" ] && [ -f "$photo" ] || "$build"/bench_convert --benchmark_filter=NONE >/dev/null
if [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -ne $((16 * $(stat -c %s "$text"))) ]; then
    rm -f "$big"
    for _ in $(seq 16); do cat "$text" >> "$big"; done
fi

load() { cut -d' ' -f1-3 /proc/loadavg; }

measure() { # LABEL SOURCE_BYTES_OR_PIXELS UNIT COMMAND...: one line per run, then the best
    local label=$1 size=$2 unit=$3; shift 3
    local best_s="" best_m=""
    for i in $(seq "$runs"); do
        /usr/bin/time -f "%e %M" -o "$dir/time.txt" "$@" >/dev/null 2>&1
        read -r s m < "$dir/time.txt"
        printf "  %-44s run %d: %6.2f s, peak %7.1f MiB = %.4f bytes per %s (load %s)\n" "$label" "$i" "$s" \
            "$(awk "BEGIN{print $m/1024}")" "$(awk "BEGIN{print $m*1024/$size}")" "$unit" "$(load)"
        if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
        if [ -z "$best_m" ] || [ "$m" -gt "$best_m" ]; then best_m=$m; fi
    done
    printf "%-46s best %6.2f s, highest peak %7.1f MiB = %.4f bytes per %s\n" "$label" "$best_s" \
        "$(awk "BEGIN{print $best_m/1024}")" "$(awk "BEGIN{print $best_m*1024/$size}")" "$unit"
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%F %H:%M') UTC"
echo "Load before: $(load)"
measure "raw 1 GiB, threads: all" "$(stat -c %s "$big")" "source byte" $korvane convert "$big" -o $dir/big.hdb
measure "raw 1 GiB, --threads 1" "$(stat -c %s "$big")" "source byte" $korvane convert "$big" -o $dir/big.hdb --threads 1
measure "raw 64 MiB, threads: all" "$(stat -c %s "$text")" "source byte" $korvane convert "$text" -o $dir/t.hdb
measure "picture 6000 x 4000, threads: all" 24000000 "source pixel" $korvane convert "$photo" -o $dir/p.hdb
echo "Load after: $(load)"
echo "Goals: raw peak under 64 MiB whatever the size; picture under 2 bytes per source pixel."
rm -f $dir/big.hdb
