#!/usr/bin/env bash
# The main job: builds, starts the local service stand-in (devservice) and the preview simulator with a
# generated sample prototype, shows what `tessradrop -inspect` and `-collect` print for it, publishes it
# to devservice through the client library (tools/publish) and checks the published address, then opens
# the desktop application in developer mode with a throw-away configuration folder. Without a display
# it takes the whole road through the window on the samples instead (scripts/e2e.sh: sign-in,
# destination, upload, result, under Xvfb) and leaves a screenshot of every screen in build/demo.
# Benchmarks last. Every server it started stops when it ends, also on Ctrl+C.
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
serviceLog=$(mktemp)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$config" "$simOut" "$serviceOut" "$serviceLog"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# devservice serves the developer-mode bases, which are fixed: the API on 127.0.0.1:3000 and the web
# pages on 127.0.0.1:8899. A port already taken is named before anything starts.
for entry in 3000:API 8899:web-page; do
  port=${entry%%:*}
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "demo: port $port on 127.0.0.1 is taken, and devservice needs it for its ${entry#*:} base." >&2
    echo "      Stop what listens there (another devservice or demo?) and run the demo again." >&2
    exit 1
  fi
done

./build/release/tools/preview-sim/preview-sim --pages 12 --file-name "示例原型" >"$simOut" &
simPid=$!
pids+=("$simPid")
# devservice seeded, approving every browser login at once; what it reports goes to its log.
./build/release/tools/devservice/devservice --seed tools/devservice/seed.json --auto-approve >"$serviceOut" 2>"$serviceLog" &
servicePid=$!
pids+=("$servicePid")
# Both print their address once they listen; a program that exits meanwhile ends the wait at once.
for _ in $(seq 100); do
  [ -s "$simOut" ] && [ -s "$serviceOut" ] && break
  kill -0 "$simPid" 2>/dev/null && kill -0 "$servicePid" 2>/dev/null || break
  sleep 0.1
done
if ! [ -s "$serviceOut" ]; then
  if kill -0 "$servicePid" 2>/dev/null; then
    echo "demo: devservice did not report its address within 10 s; its log:" >&2
  else
    status=0; wait "$servicePid" || status=$?
    echo "demo: devservice exited (status $status) before it was ready; its log:" >&2
  fi
  cat "$serviceLog" >&2
  echo "demo: devservice needs the ports 3000 (API) and 8899 (web pages) on 127.0.0.1." >&2
  exit 1
fi
if ! [ -s "$simOut" ]; then
  echo "demo: preview-sim did not start (its errors are above)" >&2
  exit 1
fi
root=$(head -n 1 "$simOut")
export CURL_CA_BUNDLE
CURL_CA_BUNDLE=$(sed -n 's/.*CA file //p' "$serviceOut")

echo "== tessradrop -inspect ${root}start.html"
./build/release/src/main/tessradrop -inspect "${root}start.html"
echo "== tessradrop -collect ${root}"
./build/release/src/main/tessradrop -collect "${root}"

echo "== publish ${root}start.html to devservice (browser login approved by devservice)"
if ! address=$(./build/release/tools/publish/publish "${root}start.html"); then
  echo "publishing failed; devservice's log:" >&2
  tail -n 20 "$serviceLog" >&2
  exit 1
fi
echo "published: $address"
curl -fsSL "$address" -o "$demo/published-start.html"
if cmp -s "$demo/published-start.html" <(curl -fsS "${root}start.html"); then
  echo "the published address serves the sample's start.html"
else
  echo "the published address does not serve the sample's start.html" >&2
  exit 1
fi

echo "== the desktop window (developer mode, configuration in a temporary folder)"
printf '{"settings": {"developerMode": true, "theme": "system"}}\n' >"$config/state.json"
export TESSRA_DROP_CONFIG_DIR="$config"
if [ -n "${DISPLAY:-}" ]; then
  ./build/release/src/main/tessradrop  # until the window is closed
else
  # No display: the demo's servers stop, and the road runs with servers of its own under Xvfb.
  cleanup
  pids=()
  echo "no display: the whole road through the window under Xvfb (scripts/e2e.sh), screenshots in $demo"
  status=0
  E2E_OUT=$demo TESSRA_BUILD=build/release ./scripts/e2e.sh || status=$?
  if [ "$status" = 77 ]; then echo "the road was skipped (the reason is above)"; elif [ "$status" != 0 ]; then exit "$status"; fi
fi

echo "== benchmarks"
./build/release/bench/data_reader_bench
./build/release/bench/inspect_bench
./build/release/bench/collect_bench
./build/release/bench/desktop_start_bench "$PWD/build/release/src/main/tessradrop" 10
QT_QPA_PLATFORM=offscreen ./build/release/bench/root_view_bench
QT_QPA_PLATFORM=offscreen ./build/release/bench/kit_bench
