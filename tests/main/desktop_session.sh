# Shared by the real-window tests: sourced after `set -euo pipefail` with the arguments TESSRADROP
# DEVSERVICE SEED_FILE. Runs in a network namespace of its own where the machine allows it and on an
# X display of its own (re-executes the caller there), starts devservice on the
# developer-mode ports, gives the program a throw-away configuration folder in developer mode and a
# default browser that approves logins (headless Chromium, browser_approve.py), and offers `sign_in`
# and `start_accessibility_bus`. The caller may set, before sourcing:
#   session_limit            seconds after which the run shows what it waited for and fails (150)
#   session_devservice_args  more arguments for devservice (an array)
support=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)
if [ -z "${TESSRA_OWN_DISPLAY:-}" ]; then
  TESSRA_OWN_DISPLAY=1 exec "$support/isolate.sh" "$support/with_display.sh" "$0" "$@"
fi
if [ ! -x "${TESSRA_TEST_CHROMIUM:-/usr/bin/chromium}" ]; then echo "skipped: chromium is not installed"; exit 77; fi
program=$1 devservice=$2 seed=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
pids=()
watchdog=""
cleanup() {
  [ -z "$watchdog" ] || kill "$watchdog" 2>/dev/null || true
  # A process that does not end on SIGTERM within 5 s is killed, so that cleaning up never hangs.
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM
trap 'exit 130' INT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done; exit 1; }
# A test still running after its limit (150 s; ctest stops it at 180 s) shows what it was waiting for, then fails.
limit=${session_limit:-150}
( sleep "$limit" >/dev/null 2>&1; echo "FAIL: still running after $limit s"; ps -eo pid,ppid,etime,stat,args --forest | grep -v "ps -eo" | tail -n 40
  for f in "$work"/*.log; do echo "--- $f"; tail -n 30 "$f"; done; kill -TERM $$ ) &
watchdog=$!
# Waits up to $1 tenths of a second for the command after it to succeed.
within() { local n=$1; shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done; "$@"; }

"$devservice" --seed "$seed" --port 3000 --web-port 8899 ${session_devservice_args[@]+"${session_devservice_args[@]}"} \
  > "$work/devservice.log" 2>&1 &
pids+=($!)
if ! within 100 grep -q "listening" "$work/devservice.log"; then
  # Outside a namespace of its own the developer-mode ports may belong to something else (a demo).
  if [ "${TESSRA_ISOLATED:-}" != 1 ]; then echo "skipped: ports 3000 and 8899 are taken"; cat "$work/devservice.log"; exit 77; fi
  fail "devservice did not start"
fi
# The program trusts devservice's object storage through the CA it generated for this run.
export CURL_CA_BUNDLE
CURL_CA_BUNDLE=$(sed -n 's/.*CA file //p' "$work/devservice.log")

export TESSRA_DROP_CONFIG_DIR=$work/config
mkdir -m 700 "$TESSRA_DROP_CONFIG_DIR"
state=$TESSRA_DROP_CONFIG_DIR/state.json
echo '{"settings": {"developerMode": true}}' > "$state"
# The desktop's default browser is the test's: xdg-open takes the handler of the "http" scheme from
# these folders; Qt falls back to BROWSER where xdg-open is missing.
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/xdg-config
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\n' "$here/browser_approve.py" \
  > "$XDG_DATA_HOME/applications/tessra-test-browser.desktop"
printf '[Default Applications]\nx-scheme-handler/http=tessra-test-browser.desktop\nx-scheme-handler/https=tessra-test-browser.desktop\n' \
  > "$XDG_CONFIG_HOME/mimeapps.list"
export BROWSER=$here/browser_approve.py QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=
# Per-user sockets (the accessibility bus's among them) go to a folder of this session's: under the
# shared default they are named after the display alone, and the display numbers of tests in their own
# namespaces repeat, so one test's bus ending took another's socket with it.
export XDG_RUNTIME_DIR=$work/runtime XDG_CACHE_HOME=$work/cache
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME"

# Prints the field at the JSON path $1 (dots between keys) of the state file, or nothing.
field() { python3 -c 'import json,sys
v = json.load(open(sys.argv[1]))
for k in sys.argv[2].split("."): v = v.get(k, {}) if isinstance(v, dict) else {}
print(v if isinstance(v, str) else "")' "$state" "$1"; }
signed_in() { [ -n "$(field auth.token)" ] && [ -n "$(field selection.teamId)" ]; }

# Starts the program (log $1) and waits for its window; sets `window` and `program_pid`.
window="" program_pid=""
start_program() {
  "$program" > "$work/$1.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  find_window() { window=$(xdotool search --onlyvisible --name '^TessraDrop$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
  # Generous: a sanitizer build starting on a busy machine takes seconds before its first window.
  within 300 find_window && return
  # A display of its own that stopped answering is the machine's trouble, not the program's: skipped.
  if ! xdotool getdisplaygeometry > /dev/null 2>&1; then
    echo "skipped: the X display of its own ($DISPLAY) no longer answers"; cat "$work/$1.log"; exit 77
  fi
  fail "no window (the display $DISPLAY answers)"
}

# Signs in through the login screen: "网页授权登录" sits in the middle of the 440-wide window, 264 from
# its top. A click before the first frame is laid out finds nothing, so it is repeated until the
# login's first poll reaches the service (once a login is pending, that spot is empty).
sign_in() {
  polled() { grep -q "/auth/remote-login" "$work/devservice.log"; }
  for _ in $(seq 20); do
    xdotool mousemove --window "$window" 220 264 click 1
    within 30 polled && break
  done
  polled || fail "the login button did not start a login"
  within 450 signed_in || fail "not signed in within 45 s"
}

# Gives the program a private session bus that starts no services (no key ring for the program or the
# browser to ask) and the accessibility bus on it, where Qt finds it: the window's controls are then
# readable through AT-SPI (python3-pyatspi). Returns 1 without pyatspi or at-spi2-core.
start_accessibility_bus() {
  /usr/bin/python3 -c "import pyatspi" 2>/dev/null && [ -x /usr/libexec/at-spi-bus-launcher ] || return 1
  printf '%s\n' '<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>' \
    '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>' \
    '<allow own="*"/></policy></busconfig>' > "$work/session-bus.conf"
  dbus-daemon --config-file="$work/session-bus.conf" --nofork --print-address=3 3> "$work/session-bus" \
    > "$work/session-bus.log" 2>&1 &
  pids+=($!)
  within 50 test -s "$work/session-bus" || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/session-bus") QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  /usr/libexec/at-spi-bus-launcher --launch-immediately > "$work/a11y-bus.log" 2>&1 &
  pids+=($!)
  # Qt gives up its start (a fatal message) when it finds the launcher before the bus answers.
  a11y_bus_up() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress > /dev/null 2>&1; }
  within 50 a11y_bus_up || fail "the accessibility bus did not start"
}
