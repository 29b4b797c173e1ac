#!/usr/bin/env python3
# Prints the titles of the menu bar a process draws in its window, as the desktop's
# accessibility interface (AT-SPI) reads them from the widgets, as JSON: ["File", ...].
# This is what the user sees, not the copy the application publishes on the session bus.
# Answers null while the process shows no menu bar. Usage: drawn-menu-bar.py PID
import json
import sys

import pyatspi


def find(node, role, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.getRole() == role:
            return node
        for i in range(node.childCount):
            hit = find(node.getChildAtIndex(i), role, depth + 1)
            if hit is not None:
                return hit
    except Exception:
        return None
    return None


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        bar = find(app, pyatspi.ROLE_MENU_BAR)
        if bar is not None:
            print(json.dumps([bar.getChildAtIndex(k).name for k in range(bar.childCount)]))
            return
    print('null')


main()
