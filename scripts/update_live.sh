#!/usr/bin/env bash
# The update service end to end in a real installation: configures a release build whose feed base is
# a local devservice and whose public key is made for this run, installs it (cmake --install) into a
# temporary prefix as version 1.0.0, publishes version 1.1.0 of the same build as a signed package on
# devservice, and shows that the installed program checks, downloads, verifies and stages it, and
# swaps it in at its next start; a feed signed with another key stages nothing. The key pair lives in
# the temporary folder and is gone when the script ends. Build folder: build/update-live.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build=build/update-live
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to $1 seconds for the command that follows to succeed.
waitFor() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# An Ed25519 key pair for this run: the private key as devservice takes it, the public one as the build does.
openssl genpkey -algorithm ed25519 -out "$work/key.pem"
openssl pkey -in "$work/key.pem" -outform DER | tail -c 32 | base64 >"$work/private.b64"
public=$(openssl pkey -in "$work/key.pem" -pubout -outform DER | tail -c 32 | base64)
openssl genpkey -algorithm ed25519 -out "$work/other.pem"
openssl pkey -in "$work/other.pem" -outform DER | tail -c 32 | base64 >"$work/other.b64"
storagePort=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Builds version $1 with this run's feed base and key and installs it into $2.
release() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSRA_TESTS=OFF -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DTESSRA_UPDATE_BASE="https://127.0.0.1:$storagePort" -DTESSRA_UPDATE_PUBLIC_KEY="$public" -DTESSRA_VERSION="$1" >/dev/null
  cmake --build "$build" --target tessradrop devservice_program >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
  cmake --install "$build" --prefix "$2" >/dev/null
}
echo "== release builds 1.0.0 (installed) and 1.1.0 (the update), feed on https://127.0.0.1:$storagePort"
release 1.1.0 "$work/new"
(cd "$work/new" && python3 -c 'import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, files in os.walk("."):
        for f in files: z.write(os.path.join(folder, f), os.path.relpath(os.path.join(folder, f)))' "$work/package.zip")
release 1.0.0 "$work/app"
echo "package: $(stat -c %s "$work/package.zip") bytes; installed 1.0.0:"
find "$work/app" -type f | sed "s|$work/||" | sort

# devservice publishing 1.1.0, signed with the key given as $1; its log goes to $work/service.log.
serve() {
  : >"$work/service.out"
  "$build/tools/devservice/devservice" --port 0 --web-port 0 --storage-port "$storagePort" --update-key "$1" \
    --update-version 1.1.0 --update-package "$work/package.zip" >"$work/service.out" 2>"$work/service.log" &
  pids+=($!)
  waitFor 10 grep -q "CA file" "$work/service.out" || { echo "devservice did not start:" >&2; cat "$work/service.log" >&2; exit 1; }
  CURL_CA_BUNDLE=$(sed -n 's/.*CA file //p' "$work/service.out")
  sed -n 's/^update feed /feed: /p' "$work/service.out"
}
# Stops the program or server started last.
stopLast() {
  kill "${pids[-1]}"
  wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]'
}
# Starts the installed program (automatic downloads on, no display needed); its pid in $program.
start() {
  QT_QPA_PLATFORM=offscreen TESSRA_DROP_CONFIG_DIR="$work/config" CURL_CA_BUNDLE="$CURL_CA_BUNDLE" \
    "$work/app/bin/tessradrop" >>"$work/program.log" 2>&1 &
  program=$!
  pids+=("$program")
}
mkdir -p "$work/config"
printf '{"automaticChecks": true, "automaticDownloads": true}\n' >"$work/config/update.json"
staged="$work/app/.tessradrop-update/staged"
packageRequested() { grep -q 'tessra-drop-updates/tessradrop-' "$work/service.log"; }

echo "== a feed signed with another key: checked and downloaded, refused, nothing staged"
serve "$work/other.b64"
start
waitFor 60 packageRequested || { echo "the program did not download the package" >&2; cat "$work/program.log" >&2; exit 1; }
sleep 2
grep 'tessra-drop-updates' "$work/service.log" | sed 's/^/devservice: /'
if [ -e "$staged" ] || compgen -G "$work/app/.tessradrop-update/staging-*" >/dev/null; then
  echo "a package with a wrong signature was staged" >&2
  exit 1
fi
echo "nothing staged: $(ls -A "$work/app/.tessradrop-update" 2>/dev/null | wc -l) entries in the update folder"
stopLast
stopLast

echo "== the signed feed: checked, downloaded, verified and staged"
# The switches again, without the first run's last check, so that this start checks at once.
printf '{"automaticChecks": true, "automaticDownloads": true}\n' >"$work/config/update.json"
serve "$work/private.b64"
start
waitFor 60 test -f "$staged/manifest.json" || { echo "nothing was staged" >&2; cat "$work/program.log" >&2; exit 1; }
grep 'tessra-drop-updates' "$work/service.log" | sed 's/^/devservice: /'
echo "staged: $(cat "$staged/manifest.json")"
echo "state: $(cat "$work/config/update.json" | tr -d '\n')"
stopLast
echo "installed program still 1.0.0: $(cat "$work/app/share/tessradrop/release")"

echo "== the next start swaps the files and runs 1.1.0"
start
newProgram=$(sha256sum <"$work/new/bin/tessradrop" | cut -d' ' -f1)
swapped() { [ ! -e "$staged" ] && [ "$(sha256sum <"$work/app/bin/tessradrop" | cut -d' ' -f1)" = "$newProgram" ]; }
waitFor 30 swapped || { echo "the update was not swapped in" >&2; cat "$work/program.log" >&2; exit 1; }
sleep 1
kill -0 "$program" || { echo "the updated program does not run" >&2; cat "$work/program.log" >&2; exit 1; }
echo "release file: $(cat "$work/app/share/tessradrop/release")"
echo "process $program runs $(readlink "/proc/$program/exe" | sed "s|$work/||"), the file of 1.1.0: $(
  [ "$(sha256sum <"/proc/$program/exe" | cut -d' ' -f1)" = "$newProgram" ] && echo yes || echo no)"
echo "update folder after the swap: [$(ls -A "$work/app/.tessradrop-update" | tr '\n' ' ')]"
stopLast
echo "update_live: passed"
