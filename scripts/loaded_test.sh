#!/usr/bin/env bash
# Runs the test suites while the machine is kept busy, to show that no test depends on the load or on
# what else listens: two processes spin on the cores, and a demo's servers hold the fixed ports outside
# the tests' namespaces (devservice on 3000 and 8899, preview-sim on the first Axure preview ports).
# Usage: scripts/loaded_test.sh [TIMES [PRESET...]]   (default: 1 time, the dev and asan presets)
# Prints each run's result and duration, and keeps the ctest log of a failed run in build/loaded;
# exits non-zero when any run failed.
set -euo pipefail
source "$(dirname "$0")/common.sh"

times=${1:-1}
shift || true
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dev asan)

./scripts/setup.sh >/dev/null
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

pids=()
work=$(mktemp -d)
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for _ in 1 2; do
  sh -c 'while :; do :; done' &
  pids+=($!)
done
bin=build/${presets[0]}/tools
"$bin/devservice/devservice" --seed tools/devservice/seed.json --port 3000 --web-port 8899 >"$work/devservice.log" 2>&1 &
pids+=($!)
for port in 32767 32768; do
  "$bin/preview-sim/preview-sim" --port "$port" --pages 3 --file-name "负载" >"$work/sim-$port.log" 2>&1 &
  pids+=($!)
done
sleep 1
echo "loaded: 2 spinning processes, devservice on 3000/8899 and preview-sim on 32767/32768 outside the tests"

failed=0
for run in $(seq "$times"); do
  for preset in "${presets[@]}"; do
    start=$(date +%s)
    if ctest --preset "$preset" >"$work/ctest.log" 2>&1; then result=passed; else result=FAILED; failed=1; fi
    summary=$(grep -E "tests passed|tests failed" "$work/ctest.log" | tail -n1)
    echo "run $run $preset: $result in $(( $(date +%s) - start )) s ($summary)"
    if [ "$result" = FAILED ]; then
      sed -n '/The following tests FAILED/,$p' "$work/ctest.log"
      # The next run rewrites ctest's log: keep this one's, with every failed test's output.
      mkdir -p build/loaded
      cp "build/$preset/Testing/Temporary/LastTest.log" "build/loaded/run$run-$preset.log"
      echo "its log: build/loaded/run$run-$preset.log"
    fi
  done
done
exit $failed
