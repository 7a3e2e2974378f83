#!/usr/bin/env bash
# The main job. Until the command-line tool exists, this builds the optimised configuration and runs
# the data reader benchmark: a generated ~10 MiB compressed Axure document and the largest real data
# file, with throughput and peak memory.
set -euo pipefail
source "$(dirname "$0")/common.sh"

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
echo "== Axure data reader benchmark (the desktop program and the command line arrive with later work)"
./build/release/bench/data_reader_bench
