#!/usr/bin/env bash
# The WebAssembly build under node against the native build, both at one thread, in one run:
#   - raw: a 64 MiB text file (goal: node within 2x native)
#   - picture: a 6000 x 4000 (24-megapixel) JPEG (goal: node within 3x native)
# The two programs take turns, run by run; the ratio is of the medians of the wall times. node's
# time includes starting node and compiling the module (about what a page pays once).
# Usage: bench/node_vs_native.sh [RUNS]   (after ./build.sh bench and ./build.sh web)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
dir=/tmp/korvane-bench
text=$dir/text64.txt
photo=$dir/photo6000x4000.jpg
native=build/korvane
node_program=build/web/korvane-node.js
[ -x "$native" ] || { echo "no native build at $native (./build.sh bench)"; exit 1; }
[ -f "$node_program" ] || { echo "no WebAssembly build at $node_program (./build.sh web)"; exit 1; }
[ -f "$text" ] && [ -f "$photo" ] || build/bench_convert --benchmark_filter=NONE >/dev/null

seconds() { # COMMAND... : prints the wall time of one run
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

compare() { # LABEL GOAL SOURCE
    local label=$1 goal=$2 source=$3 native_times="" node_times=""
    for _ in $(seq "$runs"); do
        native_times+="$(seconds "$native" convert "$source" -o "$dir/native.hdb" --threads 1)"$'\n'
        node_times+="$(seconds tools/node-run.sh "$node_program" convert "$source" -o "$dir/node.hdb" --threads 1)"$'\n'
    done
    cmp -s "$dir/native.hdb" "$dir/node.hdb" || { echo "$label: the two builds wrote different files"; exit 1; }
    local a b
    a=$(printf '%s' "$native_times" | median)
    b=$(printf '%s' "$node_times" | median)
    awk -v l="$label" -v a="$a" -v b="$b" -v g="$goal" \
        'BEGIN { printf "| %-32s | %7.3f s | %7.3f s | %5.2f | < %s |\n", l, a, b, b / a, g }'
}

echo "Machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), node $(node --version), $(date -u +%F); medians of $runs runs"
echo
echo "| Conversion, 1 thread | native | node | node / native | goal |"
echo "|---|---|---|---|---|"
compare "raw: 64 MiB text" 2 "$text"
compare "picture: 6000 x 4000 JPEG" 3 "$photo"
