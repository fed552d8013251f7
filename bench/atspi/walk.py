#!/usr/bin/python3
"""Times what a screen reader waits for: round trips to the running window over the accessibility
bus, and a walk of its whole tree.

Usage: walk.py ROUND_TRIPS

Prints one line per figure. A round trip is one uncached call (a node's extents); the walk reads,
for every node of the application's tree, its name, role, states, extents and children, as a
screen reader reading the window does.
"""
import sys
import time

import pyatspi

round_trips = int(sys.argv[1])


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def find(acc, predicate):
    if predicate(acc):
        return acc
    for child in children(acc):
        found = find(child, predicate)
        if found is not None:
            return found
    return None


def wait_for(predicate, what, timeout=120.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = predicate()
        except Exception:  # the tree may change under a query
            value = None
        if value:
            return value
        time.sleep(0.1)
    raise TimeoutError(what)


def walk(acc):
    acc.name
    acc.getRole()
    acc.getState()
    acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return 1 + sum(walk(child) for child in children(acc))


desktop = pyatspi.Registry.getDesktop(0)
app = wait_for(lambda: next((a for a in children(desktop) if a is not None and a.name == "Tabrin"), None),
               "the application on the bus")
frame = app.getChildAtIndex(0)
table = wait_for(lambda: find(frame, lambda a: a.getRole() == pyatspi.ROLE_TABLE and
                              not a.getState().contains(pyatspi.STATE_BUSY) and a.childCount > 1),
                 "the opened worksheet")
component = table.queryComponent()

start = time.monotonic()
for _ in range(round_trips):
    component.getExtents(pyatspi.DESKTOP_COORDS)
elapsed = time.monotonic() - start
print(f"round trip (extents), {round_trips} calls: {elapsed * 1000 / round_trips:8.2f} ms each, "
      f"{elapsed:6.2f} s in all")

start = time.monotonic()
nodes = walk(frame)
elapsed = time.monotonic() - start
print(f"full tree walk, {nodes} nodes:          {elapsed:8.2f} s")
