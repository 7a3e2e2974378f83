# Shared by the project's scripts: run from the repository root, and find the real Axure data that
# some tests read in place (a shared/fixtures/axure-real folder beside or above the checkout).
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ -z "${TESSRA_AXURE_FIXTURES:-}" ]; then
  dir=$(pwd)
  while [ "$dir" != "/" ]; do
    dir=$(dirname "$dir")
    if [ -d "$dir/shared/fixtures/axure-real" ]; then
      export TESSRA_AXURE_FIXTURES="$dir/shared/fixtures/axure-real"
      break
    fi
  done
fi
