#!/usr/bin/env bash
# The whole road through the real window, as a user takes it: the desktop program under an Xvfb of its
# own, in a network namespace of its own where the machine allows it, devservice on the developer-mode
# ports writing what it stores to a folder, and one preview-sim per prototype on the Axure preview
# ports. tests/main/window_road.py signs in (the login page approved in headless Chromium), chooses
# the project and a folder, and uploads each prototype through the window, finding every control by
# its accessible name through AT-SPI and pressing it with xdotool. Each stored prototype is then
# checked on devservice's side against its preview (tests/main/stored_check.py).
#
#   scripts/e2e.sh [--cancel] [FOLDER...]
#
# Without folders it publishes the two sample prototypes; each FOLDER is an exported prototype (with
# its start.html), served by its own preview-sim --dir (at most 20). Prints one JSON line per prototype
# in the order of the folders: "name", "pages", "files", "bytes", "seconds" (from the press on
# "上传原型" to the result screen), "url" (the copied address), "storage" (devservice's folder for it).
# With --cancel, the first prototype's upload is cancelled while its bytes flow, and nothing may be
# recorded for it. Exits 0 only when every prototype made it; 77 (with the reason) when the machine
# cannot give the run its own display, namespace or accessibility bus.
#
# Environment: E2E_OUT, the output folder (build/e2e): the screenshots of every screen passed, the
# store folder ("store") and the logs ("logs"). TESSRA_BUILD, the build folder that holds the programs;
# without it the release build's programs are built first.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ -z "${TESSRA_OWN_DISPLAY:-}" ]; then
  usage() { sed -n 's/^#   \(scripts\/e2e.sh.*\)/用法：\1/p' "$0"; }
  E2E_CANCEL="" folders=()
  for arg in "$@"; do
    case "$arg" in
      --cancel) E2E_CANCEL=1 ;;
      -h|--help) usage; exit 0 ;;
      -*) echo "e2e: 未知选项：$arg" >&2; usage >&2; exit 2 ;;
      *) folders+=("$arg") ;;
    esac
  done
  if [ ${#folders[@]} -gt 20 ]; then
    echo "e2e: 最多同时发布 20 个原型（Axure 预览端口 32767–32786），收到 ${#folders[@]} 个" >&2
    exit 2
  fi
  E2E_FOLDERS=""
  for f in ${folders[@]+"${folders[@]}"}; do
    case "$f" in *$'\n'*) echo "e2e: 文件夹路径中不能有换行：$f" >&2; exit 2 ;; esac
    [ -d "$f" ] || { echo "e2e: 不是文件夹：$f" >&2; exit 2; }
    [ -f "$f/start.html" ] || { echo "e2e: 文件夹中没有 start.html，不是导出的原型：$f" >&2; exit 2; }
    E2E_FOLDERS+="$(cd "$f" && pwd)"$'\n'
  done
  if [ -z "${TESSRA_BUILD:-}" ]; then
    (cd "$repo" && cmake --preset release > /dev/null &&
      cmake --build --preset release --target tessradrop devservice_program preview-sim) >&2
    TESSRA_BUILD=$repo/build/release
  fi
  TESSRA_BUILD=$(cd "$TESSRA_BUILD" && pwd)
  E2E_OUT=${E2E_OUT:-$repo/build/e2e}
  mkdir -p "$E2E_OUT"
  E2E_OUT=$(cd "$E2E_OUT" && pwd)
  rm -rf "$E2E_OUT/store" "$E2E_OUT/logs"
  rm -f "$E2E_OUT"/[0-9][0-9]-*.png
  # The run's own limit: generous, for real prototypes of hundreds of megabytes.
  E2E_LIMIT=$((300 + 300 * ${#folders[@]}))
  export E2E_CANCEL E2E_FOLDERS E2E_OUT E2E_LIMIT TESSRA_BUILD
  set -- "$TESSRA_BUILD/src/main/tessradrop" "$TESSRA_BUILD/tools/devservice/devservice" "$repo/tools/devservice/seed.json"
fi

session_limit=$E2E_LIMIT
session_devservice_args=(--store "$E2E_OUT/store")
# Cancelling midway needs an upload that lasts however busy the machine is: object storage then takes
# each body and never answers, so the upload stays in flight until it is cancelled.
if [ -n "$E2E_CANCEL" ]; then session_devservice_args+=(--storage-hold); fi
. "$repo/tests/main/desktop_session.sh"

trap 'mkdir -p "$E2E_OUT/logs"; cp "$work"/*.log "$E2E_OUT/logs/" 2>/dev/null || true; cleanup' EXIT
command -v xclip > /dev/null || { echo "skipped: xclip is not installed (scripts/setup.sh installs it)"; exit 77; }
start_accessibility_bus || { echo "skipped: python3-pyatspi or at-spi2-core is not installed"; exit 77; }

# The prototypes: the folders, each on its own Axure preview port, or the samples.
mapfile -t folders < <(printf '%s' "$E2E_FOLDERS")
sources=()
if [ ${#folders[@]} -gt 0 ]; then
  for f in "${folders[@]}"; do sources+=("--dir"$'\t'"$f"); done
elif [ -n "$E2E_CANCEL" ]; then
  sources=("--pages"$'\t'"300"$'\t'"--file-name"$'\t'"示例原型")
else
  sources=("--pages"$'\t'"12"$'\t'"--file-name"$'\t'"示例原型" "--pages"$'\t'"30"$'\t'"--plain"$'\t'"--file-name"$'\t'"示例原型（纯文本数据）")
fi
if [ "${TESSRA_ISOLATED:-}" != 1 ]; then
  for i in "${!sources[@]}"; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$((32767 + i))") 2>/dev/null; then
      echo "skipped: no network namespace of its own, and the Axure preview port $((32767 + i)) is taken"
      exit 77
    fi
  done
fi
roots=()
for i in "${!sources[@]}"; do
  IFS=$'\t' read -r -a source <<< "${sources[$i]}"
  "$TESSRA_BUILD/tools/preview-sim/preview-sim" --port $((32767 + i)) "${source[@]}" > "$work/preview$i.out" 2> "$work/preview$i.log" &
  pids+=($!)
  within 300 test -s "$work/preview$i.out" || fail "preview-sim ${sources[$i]} did not start"
  roots+=("$(head -n 1 "$work/preview$i.out")")
done

# What the command line reads of each preview: its pages, and the files and bytes its collection fetches.
pages=() files=() bytes=()
for root in "${roots[@]}"; do
  pages+=("$(timeout 120 "$program" -inspect "${root}start.html" | jq '.pages | length')") || fail "tessradrop -inspect ${root}start.html"
  collected=$(timeout 600 "$program" -collect "$root") || fail "tessradrop -collect $root"
  files+=("$(jq .fileCount <<< "$collected")")
  bytes+=("$(jq .bytes <<< "$collected")")
done

export QT_QPA_PLATFORM=xcb
start_program program
/usr/bin/python3 "$here/window_road.py" "$program_pid" "$E2E_OUT" "$state" "$work/devservice.log" "${#roots[@]}" \
  ${E2E_CANCEL:+--cancel} > "$work/road.out" 2> "$work/road.log" || fail "the road through the window: $(tail -n 1 "$work/road.log")"

if [ -n "$E2E_CANCEL" ]; then
  put_seen() { grep -q "^storage PUT" "$work/devservice.log"; }
  # Logged once the client has gone away: a cancelled upload closes its connection at once.
  within 100 put_seen || fail "object storage saw no cancelled PUT end: its bytes never came, or the connection stayed open"
  grep -q "/anynode/set" "$work/devservice.log" && fail "the cancelled upload was recorded (/anynode/set)"
  [ -z "$(ls -A "$E2E_OUT/store/prototypes" 2>/dev/null)" ] || fail "devservice stored a prototype for the cancelled upload"
  jq -c '. + {recorded: false}' "$work/road.out"
  exit 0
fi

status=0
i=0
while IFS= read -r line; do
  url=$(jq -r .url <<< "$line")
  if ! stored=$(/usr/bin/python3 "$here/stored_check.py" "$E2E_OUT/store" "${roots[$i]}" "$url"); then
    echo "FAIL: $(jq -r .name <<< "$line"): $stored" >&2
    stored='{}'
    status=1
  elif [ "$(jq .files <<< "$stored")" != "${files[$i]}" ] || [ "$(jq .bytes <<< "$stored")" != "${bytes[$i]}" ]; then
    echo "FAIL: $(jq -r .name <<< "$line"): stored $(jq -c '{files, bytes}' <<< "$stored"), collected ${files[$i]} files, ${bytes[$i]} bytes" >&2
    status=1
  fi
  jq -c --argjson pages "${pages[$i]}" --argjson stored "$stored" \
    '{name, pages: $pages, files: $stored.files, bytes: $stored.bytes, seconds, url, storage: $stored.storage}' <<< "$line"
  i=$((i + 1))
done < "$work/road.out"
[ "$i" = "${#roots[@]}" ] || { echo "FAIL: $i of ${#roots[@]} prototypes went through the window" >&2; status=1; }
exit $status
