#!/usr/bin/env bash
# The destination list popup as a real window: signed in through the browser (desktop_session.sh), the
# project button is clicked with xdotool; the popup window appears, closes on Escape and on a click
# outside it, and a project chosen with the keyboard alone is saved. Through AT-SPI (a private
# accessibility bus; skipped with a message without python3-pyatspi) the title strip's buttons and the
# popup's list, its named entries and the chosen one are there as a screen reader sees them.
#   picker_popup_test.sh TESSRADROP DEVSERVICE SEED_FILE
set -euo pipefail
. "$(dirname "$0")/desktop_session.sh"

atspi=""
if start_accessibility_bus; then
  atspi=yes
else
  echo "AT-SPI checks skipped: python3-pyatspi or at-spi2-core is not installed"
fi
tree() { /usr/bin/python3 "$here/atspi_tree.py" "$program_pid" "$@"; }

start_program program
if [ -n "$atspi" ]; then
  within 150 tree window-buttons > "$work/atspi.log" || fail "AT-SPI: $(cat "$work/atspi.log")"
fi
sign_in
projects_listed() { grep -q "/project/team-projects 200" "$work/devservice.log"; }
within 300 projects_listed || fail "the projects of the chosen team were not listed"

# Visible windows of the program besides the main one.
popups() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | grep -cvx "$window" || true; }
open_popup() { [ "$(popups)" = 1 ] || xdotool mousemove --window "$window" 200 405 click 1; [ "$(popups)" = 1 ]; }
closed() { [ "$(popups)" = 0 ]; }
# The popup grabs the keyboard and the pointer only once it is mapped: a key or click that came too
# early is repeated.
escape() { closed || xdotool key Escape; sleep 0.2; closed; }
click_outside() { closed || xdotool mousemove --window "$window" 220 200 click 1; sleep 0.2; closed; }
# The project button is the destination card's first row, 405 from the window's top (below the preview panel).
within 150 open_popup || fail "clicking the project button opened no popup"
within 30 escape || fail "Escape left the popup open"

if [ -n "$atspi" ]; then
  within 150 open_popup || fail "the popup did not open for AT-SPI"
  within 150 tree list > "$work/atspi.log" || fail "AT-SPI: $(cat "$work/atspi.log")"
  within 30 escape || fail "Escape left the popup open"
fi

within 150 open_popup || fail "the popup did not open again"
within 30 click_outside || fail "a click outside left the popup open"

within 150 open_popup || fail "the popup did not open a third time"
xdotool key Down Return
within 90 closed || fail "choosing an entry left the popup open"
chosen() { [ -n "$(field selection.projectId)" ]; }
within 150 chosen || fail "the project chosen with the keyboard was not saved"
if [ -n "$atspi" ]; then
  within 150 open_popup || fail "the popup did not open after the choice"
  within 150 tree list selected > "$work/atspi.log" || fail "AT-SPI: $(cat "$work/atspi.log")"
  echo "AT-SPI: window buttons; $(cat "$work/atspi.log")"
  within 30 escape || fail "Escape left the popup open"
fi
echo "popup opened by a click, closed by Escape and by a click outside; project $(field selection.projectId) chosen"
