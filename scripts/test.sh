#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the debug build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a replay of the fuzz corpora.
set -euo pipefail
source "$(dirname "$0")/common.sh"

./scripts/setup.sh
if [ -z "${TESSRA_AXURE_FIXTURES:-}" ]; then
  echo "note: real Axure data not found; the tests that read it will be skipped"
fi

for preset in dev asan fuzz; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
