#!/usr/bin/python3
# The windows of a program as a screen reader reads them over the
# accessibility bus (AT-SPI): one JSON line per accessible, depth first,
# [depth, role, name, [states]] with the states a reader announces.
# Debian's python3-pyatspi; the session bus comes from the environment.
import json
import sys

import pyatspi

ANNOUNCED = {'selected', 'checked', 'pressed', 'focused', 'showing'}
LIMIT = 5000


def walk(node, depth, out):
    if node is None or depth > 60 or len(out) >= LIMIT:
        return
    states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
    out.append([depth, node.getRoleName(), node.name or '', sorted(s for s in states if s in ANNOUNCED)])
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)


def main():
    wanted = sys.argv[1]
    out = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == wanted:
            walk(app, 0, out)
    for row in out:
        print(json.dumps(row, ensure_ascii=False))


main()
