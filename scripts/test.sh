#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the debug build, the Windows checks
# (mingw-w64 and Wine), the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# replay of the fuzz corpora.
set -euo pipefail
source "$(dirname "$0")/common.sh"

./scripts/setup.sh
if [ -z "${TESSRA_AXURE_FIXTURES:-}" ]; then
  echo "note: real Axure data not found; the tests that read it will be skipped"
fi

for preset in dev windows-checks asan fuzz; do
  echo "== $preset"
  if [ "$preset" = windows-checks ] && ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "skipped: mingw-w64 is not installed (scripts/setup.sh installs it)"
    continue
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
