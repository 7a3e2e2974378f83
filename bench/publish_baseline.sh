#!/usr/bin/env bash
# The least a publication of an exported prototype can take on this machine, to set beside the seconds
# scripts/e2e.sh reports for the same folder through the window: `tessradrop -collect` of its preview
# (preview-sim --dir) plus one curl process PUTting as many bytes as the collection read to devservice's
# object storage, in one request. Prints {"collectSeconds", "putSeconds", "seconds", "files", "bytes"}.
#   bench/publish_baseline.sh BUILD_FOLDER PROTOTYPE_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd) folder=$2
[ -f "$folder/start.html" ] || { echo "不是导出的原型（没有 start.html）：$folder" >&2; exit 2; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
within() { local n=$1; shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done; "$@"; }
seconds() { date +%s.%N; }

"$build/tools/preview-sim/preview-sim" --dir "$folder" > "$work/preview.out" 2> "$work/preview.log" &
pids+=($!)
"$build/tools/devservice/devservice" --seed "$(dirname "$0")/../tools/devservice/seed.json" --port 0 --web-port 0 --auto-approve \
  > "$work/devservice.out" 2> "$work/devservice.log" &
pids+=($!)
within 300 test -s "$work/preview.out" || { cat "$work/preview.log" >&2; exit 1; }
within 100 grep -q "CA file" "$work/devservice.out" || { cat "$work/devservice.log" >&2; exit 1; }
root=$(head -n 1 "$work/preview.out")
api=$(sed -n 's/devservice listening on \([^,]*\),.*/\1/p' "$work/devservice.out")
ca=$(sed -n 's/.*CA file //p' "$work/devservice.out")

start=$(seconds)
collected=$("$build/src/main/tessradrop" -collect "$root")
collect_end=$(seconds)
bytes=$(jq .bytes <<< "$collected")

# A token (the login approved at once) and a ticket for one object of that many random bytes.
key=$(openssl rand -hex 16) code=$(openssl rand -hex 64)
token=$(curl -fsS --noproxy '*' -H 'Content-Type: application/json' -d "{\"key\":\"$key\",\"code\":\"$code\"}" "$api/auth/remote-login" | jq -r .token)
head -c "$bytes" /dev/urandom > "$work/body"
md5=$(openssl dgst -md5 -binary "$work/body" | base64)
name=$(openssl rand -hex 20 | tr -d '0l')  # Base58 letters only
ticket=$(curl -fsS --noproxy '*' -H 'Content-Type: application/json' -H "Authorization: Bearer $token" \
  -d "{\"projectId\":\"3f2b8c1e-5a7d-4e9f-8b6c-2d1a0e9f8c7b\",\"storage\":\"oss\",\"fileReqs\":[{\"md5\":\"$md5\",\"sha256\":\"$name\",\"size\":$bytes,\"type\":\"application/octet-stream\"}]}" \
  "$api/fs/token")
url=$(jq -r '.[0].putObejctUrl' <<< "$ticket")

put_start=$(seconds)
status=$(curl -sS --noproxy '*' --cacert "$ca" -o /dev/null -w '%{http_code}' -T "$work/body" -H "Content-MD5: $md5" \
  -H 'Content-Type: application/octet-stream' -H 'x-oss-forbid-overwrite: true' "$url")
put_end=$(seconds)
[ "$status" = 200 ] || { echo "the PUT was answered $status" >&2; exit 1; }

jq -cn --argjson c "$(echo "$collect_end - $start" | bc)" --argjson p "$(echo "$put_end - $put_start" | bc)" \
  --argjson files "$(jq .fileCount <<< "$collected")" --argjson bytes "$bytes" \
  '{collectSeconds: ($c * 100 | round / 100), putSeconds: ($p * 100 | round / 100), seconds: (($c + $p) * 100 | round / 100), files: $files, bytes: $bytes}'
