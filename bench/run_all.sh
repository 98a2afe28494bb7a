#!/usr/bin/env bash
# Runs every benchmark of the project, then the side-by-side comparison with the usual tools.
# Extra arguments go to each Google Benchmark program (e.g. --benchmark_filter=Raw).
set -euo pipefail
cd "$(dirname "$0")/.."
for b in build/bench_*; do
    [ -x "$b" ] || continue
    echo "==== $b"
    "$b" "$@"
done
echo "==== bench/compare_peers.sh"
bench/compare_peers.sh
if [ -f build/web/korvane-node.js ]; then
    echo "==== bench/node_vs_native.sh"
    bench/node_vs_native.sh
fi
