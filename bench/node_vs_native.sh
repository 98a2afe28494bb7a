#!/usr/bin/env bash
# The WebAssembly build under node against the native build, both at one thread, in one run:
#   - raw: a 64 MiB text file (goal: node within 2x native)
#   - picture: a 6000 x 4000 (24-megapixel) JPEG (goal: node within 3x native)
# The two programs take turns, run by run; the ratios are of the medians of the wall times and of
# the processor times (user + system; steadier on a busy machine). node's time includes starting
# node and compiling the module (about what a page pays once).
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
[ -f "$text" ] && [ -f "$photo" ] || build/bench_convert --benchmark_filter=NONE >/dev/null 2>&1

seconds() { # COLUMN COMMAND... : prints the wall (1) or processor (2) time of one run
    local column=$1; shift
    /usr/bin/time -f "%e %U %S" -o "$dir/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    awk -v c="$column" '{ print c == 1 ? $1 : $2 + $3 }' "$dir/time.txt"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

compare() { # LABEL GOAL SOURCE
    local label=$1 goal=$2 source=$3 native_wall="" node_wall="" native_cpu="" node_cpu=""
    for _ in $(seq "$runs"); do
        native_wall+="$(seconds 1 "$native" convert "$source" -o "$dir/native.hdb" --threads 1)"$'\n'
        native_cpu+="$(awk '{ print $2 + $3 }' "$dir/time.txt")"$'\n'
        node_wall+="$(seconds 1 tools/node-run.sh "$node_program" convert "$source" -o "$dir/node.hdb" --threads 1)"$'\n'
        node_cpu+="$(awk '{ print $2 + $3 }' "$dir/time.txt")"$'\n'
    done
    cmp -s "$dir/native.hdb" "$dir/node.hdb" || { echo "$label: the two builds wrote different files"; exit 1; }
    local a b c d
    a=$(printf '%s' "$native_wall" | median)
    b=$(printf '%s' "$node_wall" | median)
    c=$(printf '%s' "$native_cpu" | median)
    d=$(printf '%s' "$node_cpu" | median)
    awk -v l="$label" -v a="$a" -v b="$b" -v c="$c" -v d="$d" -v g="$goal" \
        'BEGIN { printf "| %-27s | %6.2f s | %6.2f s | %5.2f | %6.2f s | %6.2f s | %5.2f | < %s |\n", l, a, b, b / a, c, d, d / c, g }'
}

echo "Machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), node $(node --version), $(date -u +%F); medians of $runs runs"
echo
echo "| Conversion, 1 thread | native wall | node wall | ratio | native processor | node processor | ratio | goal |"
echo "|---|---|---|---|---|---|---|---|"
compare "raw: 64 MiB text" 2 "$text"
compare "picture: 6000 x 4000 JPEG" 3 "$photo"
