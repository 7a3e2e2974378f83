#!/usr/bin/env bash
# The main job: builds, starts the local service stand-in (devservice) and the preview simulator with a
# generated sample prototype, shows what `tessradrop -inspect` and `-collect` print for it, then opens
# the desktop application in developer mode with a throw-away configuration folder. Without a display
# the window runs under Xvfb and a screenshot is written to build/demo/window.png. Benchmarks last.
set -euo pipefail
source "$(dirname "$0")/common.sh"

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release

demo=build/demo
mkdir -p "$demo"
config=$(mktemp -d)
simOut=$(mktemp)
serviceOut=$(mktemp)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$config" "$simOut" "$serviceOut"
}
trap cleanup EXIT

./build/release/tools/preview-sim/preview-sim --pages 12 --file-name "示例原型" >"$simOut" &
pids+=($!)
./build/release/tools/devservice/devservice >"$serviceOut" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$simOut" ] && [ -s "$serviceOut" ] && break; sleep 0.1; done
root=$(head -n 1 "$simOut")
export CURL_CA_BUNDLE
CURL_CA_BUNDLE=$(sed -n 's/.*CA file //p' "$serviceOut")

echo "== tessradrop -inspect ${root}start.html"
./build/release/src/main/tessradrop -inspect "${root}start.html"
echo "== tessradrop -collect ${root}"
./build/release/src/main/tessradrop -collect "${root}"

echo "== the desktop window (developer mode, configuration in a temporary folder)"
printf '{"settings": {"developerMode": true, "theme": "system"}}\n' >"$config/state.json"
export TESSRA_DROP_CONFIG_DIR="$config"
if [ -n "${DISPLAY:-}" ]; then
  ./build/release/src/main/tessradrop  # until the window is closed
else
  # Xvfb at device pixel ratio 2: start the program, wait (bounded) for its window, take a screenshot.
  xvfb-run -a -s "-screen 0 1000x1200x24" bash -c '
    QT_SCALE_FACTOR=2 ./build/release/src/main/tessradrop & app=$!
    for _ in $(seq 100); do xdotool search --onlyvisible --name "^TessraDrop$" >/dev/null 2>&1 && break; sleep 0.1; done
    sleep 1
    win=$(xdotool search --onlyvisible --name "^TessraDrop$" | head -n 1)
    import -window "$win" "$0/window.png"
    kill $app; wait $app 2>/dev/null || true' "$demo"
  echo "screenshot: $demo/window.png"
fi

echo "== benchmarks"
./build/release/bench/data_reader_bench
./build/release/bench/inspect_bench
./build/release/bench/collect_bench
./build/release/bench/desktop_start_bench "$PWD/build/release/src/main/tessradrop" 10
QT_QPA_PLATFORM=offscreen ./build/release/bench/root_view_bench
QT_QPA_PLATFORM=offscreen ./build/release/bench/kit_bench
