#!/usr/bin/env bash
# Signs in for real (as sign_in_test.sh) on a desktop whose Secret Service never answers: a private
# session bus with the fake service of tests/support/fake_secret_service.py, and the accessibility bus
# that the desktop's bus starts. Throughout, the window must answer accessibility questions
# (tests/main/a11y_probe.py) sooner than a question to the store could end (5 s): an interface thread
# that waited on the store would answer after all of that, while a busy machine may well take a second.
# The token must land in the state file, protected with the key file, once the service's time is up.
#   secret_store_window_test.sh TESSRADROP DEVSERVICE SEED_FILE
set -euo pipefail
. "$(dirname "$0")/desktop_session.sh"
python=/usr/bin/python3
"$python" -c 'import dbus, gi, pyatspi' 2>/dev/null || { echo "skipped: python3-dbus, python3-gi or python3-pyatspi missing"; exit 77; }

dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" > "$work/bus.log" 2>&1 &
pids+=($!)
within 150 test -S "$work/bus" || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$python" "$here/../support/fake_secret_service.py" "$work/store.log" hang &
pids+=($!)
within 150 grep -q ready "$work/store.log" || fail "the fake Secret Service did not start"

# The browser that approves the login runs as on the plain desktop: without this bus and without
# accessibility, neither of which is under test for it.
printf '#!/bin/sh\nunset DBUS_SESSION_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON\nexec %s "$@"\n' "$here/browser_approve.py" \
  > "$work/browser"
chmod +x "$work/browser"
export BROWSER=$work/browser
printf '[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\n' "$work/browser" \
  > "$XDG_DATA_HOME/applications/tessra-test-browser.desktop"

start_program program
"$python" "$here/a11y_probe.py" TessraDrop "$work/probe.log" &
pids+=($!)
within 300 grep -q "^[0-9.]* [0-9.]*$" "$work/probe.log" || fail "the window does not answer accessibility questions"

began=$(date +%s.%N)
sign_in
saved=$(date +%s.%N)
grep -q . "$work/store.log" || fail "the Secret Service was never asked"
token=$(field auth.token)
[ -n "$token" ] || fail "no token saved"
[ -f "$TESSRA_DROP_CONFIG_DIR/token.key" ] || fail "the token was not protected with the key file"
sleep 2  # the window keeps answering after the save too
slowest=$(awk '$2 != "error" && $2 > m { m = $2 } END { printf "%.3f", m + 0 }' "$work/probe.log")
answers=$(grep -c "^[0-9.]* [0-9.]*$" "$work/probe.log")
echo "signed in and saved in $(echo "$saved - $began" | bc) s; slowest of $answers accessibility answers: $slowest s"
awk -v s="$slowest" 'BEGIN { exit !(s < 3) }' || fail "the window answered an accessibility question after $slowest s"

