#!/usr/bin/env bash
# The main job, until the desktop application exists: starts the preview simulator with a generated
# sample prototype, inspects and collects it with `tessradrop -inspect` and `-collect` (the JSON the
# command line prints), then runs the benchmarks.
set -euo pipefail
source "$(dirname "$0")/common.sh"

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release

out=$(mktemp)
./build/release/tools/preview-sim/preview-sim --pages 12 --file-name "示例原型" >"$out" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 50); do [ -s "$out" ] && break; sleep 0.1; done
root=$(head -n 1 "$out")

echo "== tessradrop -inspect ${root}start.html"
./build/release/src/main/tessradrop -inspect "${root}start.html"
echo "== tessradrop -collect ${root}"
./build/release/src/main/tessradrop -collect "${root}"
echo "== benchmarks"
./build/release/bench/data_reader_bench
./build/release/bench/inspect_bench
./build/release/bench/collect_bench
