#!/usr/bin/env bash
# Screenshots of the kit gallery from a real X11 window under Xvfb, at a device pixel ratio of 2, in the
# light and the dark theme:
#
#   docs/images/kit-gallery-light@2x.png
#   docs/images/kit-gallery-dark@2x.png
#
# Usage: scripts/kit_gallery_screenshots.sh [path/to/kit-gallery]
# Without an argument it uses build/dev/tools/kit-gallery/kit-gallery and builds it (dev preset) when it
# is missing. Needs xvfb-run, xdotool and ImageMagick's import (scripts/setup.sh installs them).
set -euo pipefail

# Inner mode, run inside xvfb-run by the outer mode below: start the gallery, wait until its window is
# mapped and painted, grab the window, stop the gallery.
if [ "${1:-}" = "--capture" ]; then
  bin=$2 theme=$3 out=$4
  # A generous quit-after so a gallery that is never grabbed still ends on its own.
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$bin" "--$theme" --quit-after 30000 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
  win=""
  for _ in $(seq 100); do  # up to 10 s for the window to appear
    win=$(xdotool search --onlyvisible --name '^kit gallery$' 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "kit-gallery exited before showing its window" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no kit-gallery window after 10 s" >&2; exit 1; }
  sleep 1.5  # the first frames: layout, images and fonts, plus the follow-up frames they cause
  import -window "$win" "$out"
  exit 0
fi

cd "$(dirname "${BASH_SOURCE[0]}")/.."
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done

if [ $# -ge 1 ]; then
  bin=$1
  [ -x "$bin" ] || { echo "not an executable: $bin" >&2; exit 1; }
else
  bin=build/dev/tools/kit-gallery/kit-gallery
  if [ ! -x "$bin" ]; then
    cmake --preset dev >/dev/null
    cmake --build --preset dev --target kit-gallery
  fi
fi
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

mkdir -p docs/images
# The window is 440 × 760 logical px, 880 × 1520 device px: the virtual screen must hold all of it.
# xvfb-run -a can collide with another X server starting at the same moment (parallel builds), so the
# search for a free display starts at a random number and a failed capture is tried once more.
for theme in light dark; do
  out=docs/images/kit-gallery-$theme@2x.png
  rm -f "$out"
  for attempt in 1 2; do
    if timeout 60 xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1200x1600x24" \
        "$0" --capture "$bin" "$theme" "$out"; then
      break
    fi
    echo "capture of the $theme gallery failed (attempt $attempt)" >&2
  done
  [ -s "$out" ] || { echo "no screenshot for the $theme theme" >&2; exit 1; }
  echo "wrote $out"
done
