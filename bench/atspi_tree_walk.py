#!/usr/bin/python3
"""The plain way to find the focused object: walk the application's tree.

Reads a process id a line; walks every object of that process's AT-SPI
application, depth first, until one is FOCUSED; prints its role name (or
"none"). Prints "ready" first.
"""
import sys

import pyatspi


def application_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def focused_in(node):
    if node.getState().contains(pyatspi.STATE_FOCUSED):
        return node
    for child in node:
        if child is None:
            continue
        found = focused_in(child)
        if found is not None:
            return found
    return None


def main():
    print("ready", flush=True)
    for line in sys.stdin:
        app = application_of(int(line))
        found = focused_in(app) if app is not None else None
        print(found.getRoleName() if found is not None else "none", flush=True)


if __name__ == "__main__":
    main()
