#!/usr/bin/env bash
# Signs in for real: the program in developer mode with a throw-away configuration folder, devservice on
# the developer-mode ports, the login button clicked with xdotool under Xvfb, and the login page opened
# by the "browser" (headless Chromium, tests/main/browser_approve.py) that presses approve. Checks that
# the token lands protected in the state file, that the teams load and a destination is chosen, and
# that a second start keeps that destination.
#   sign_in_test.sh TESSRADROP DEVSERVICE SEED_FILE
set -euo pipefail
. "$(dirname "$0")/desktop_session.sh"

start_program program
sign_in

token=$(field auth.token)
answer=$(curl -s --max-time 10 -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" http://127.0.0.1:3000/auth/user-info)
[ "$answer" = 401 ] || fail "the state file holds a usable token in the clear (answer $answer)"
team=$(field selection.teamId)
grep -q "/team/user-teams 200" "$work/devservice.log" || fail "the teams were not listed"

kill "$program_pid"
# Generous: a sanitizer build checks for leaks on its way out, slowly on a busy machine.
for _ in $(seq 300); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end within 30 s of SIGTERM"
wait "$program_pid" 2>/dev/null || true
projects_before=$(grep -c "/project/team-projects 200" "$work/devservice.log" || true)
start_program program2
second_check() { [ "$(grep -c "/project/team-projects 200" "$work/devservice.log")" -gt "$projects_before" ]; }
within 150 second_check || fail "the second start did not load the projects of the remembered team"
sleep 1
[ "$(field selection.teamId)" = "$team" ] || fail "the remembered team was not kept"
[ -n "$(field auth.token)" ] || fail "the account was not kept"
echo "signed in through the browser; team $team kept across starts"
