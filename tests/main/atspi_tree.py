#!/usr/bin/python3
"""Reads a running program's windows through AT-SPI, as a screen reader or a test robot sees them, and
checks one thing about them.

    atspi_tree.py PID window-buttons   the title strip's minimise, maximise and close buttons are there
    atspi_tree.py PID list [SELECTED]  an open list popup: a list with named entries; with SELECTED,
                                       exactly one entry is selected

Exits 0 when the check holds, 1 otherwise (printing what it saw)."""
import sys

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def program(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def main():
    pid, check = int(sys.argv[1]), sys.argv[2]
    app = program(pid)
    if app is None:
        print("the program is not on the accessibility bus")
        return 1
    nodes = list(walk(app))
    if check == "window-buttons":
        buttons = {n.name for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        missing = {"最小化", "最大化", "关闭"} - buttons
        if missing:
            print("missing window buttons:", sorted(missing), "buttons seen:", sorted(buttons))
            return 1
        return 0
    lists = [n for n in nodes if n.getRole() == pyatspi.ROLE_LIST]
    entries = [n for n in nodes if n.getRole() == pyatspi.ROLE_LIST_ITEM]
    selected = [n.name for n in entries if n.getState().contains(pyatspi.STATE_SELECTED)]
    names = [n.name for n in entries]
    if not lists or not entries or not all(names):
        print("lists:", len(lists), "entries:", names)
        return 1
    if len(sys.argv) > 3 and len(selected) != 1:
        print("entries:", names, "selected:", selected)
        return 1
    print("entries:", names, "selected:", selected)
    return 0


if __name__ == "__main__":
    sys.exit(main())
