#!/usr/bin/env bash
# Runs a command on an X display of its own, kept for the whole command: Xvfb picks a free display
# number itself (-displayfd) and says which when it is ready, so two starts at the same moment cannot
# collide and the display cannot go away under the command. Exits 77 (skipped) without Xvfb.
set -euo pipefail
if ! command -v Xvfb >/dev/null; then echo "skipped: Xvfb is not installed"; exit 77; fi
dir=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
Xvfb -displayfd 3 -screen 0 "${TESSRA_SCREEN:-1280x800x24}" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 300); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "skipped: Xvfb did not start"; cat "$dir/xvfb.log"; exit 77; }
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "skipped: Xvfb gave no display within 30 s"; exit 77; }
export DISPLAY=":$(head -n1 "$dir/display")"
set +e
"$@"
status=$?
exit $status
