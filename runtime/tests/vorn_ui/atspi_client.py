#!/usr/bin/python3
"""The client half of the bridge test: an assistive technology on the accessibility bus.

Talks with the test over its standard streams, one line each way: prints "read {json}" once it has
read the first tree, waits for "changed", prints "events {json}" with what the bus told it and the
tree it reads now, waits for "invoke", invokes two actions and asks for the focus and prints
"invoked", then waits for "bye". Every wait polls
with a deadline; on failure it prints "error <text>".
"""
import json
import select
import sys
import time

import pyatspi
from gi.repository import GLib

DEADLINE = 30.0
events = []


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(predicate, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        pump()
        try:
            value = predicate()
        except Exception:
            value = None
        if value:
            return value
        time.sleep(0.02)
    raise TimeoutError(what)


def wait_line(expected):
    def ready():
        readable, _, _ = select.select([sys.stdin], [], [], 0)
        return sys.stdin.readline().strip() if readable else None
    line = wait_for(ready, expected)
    if line != expected:
        raise RuntimeError(f"expected {expected!r}, got {line!r}")


def say(text):
    print(text, flush=True)


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def describe(acc):
    out = {"name": acc.name, "role": acc.getRoleName()}
    if acc.description:
        out["description"] = acc.description
    states = [pyatspi.stateToString(s) for s in (pyatspi.STATE_FOCUSED, pyatspi.STATE_SELECTED,
                                                   pyatspi.STATE_EDITABLE, pyatspi.STATE_FOCUSABLE)
              if acc.getState().contains(s)]
    if states:
        out["states"] = states
    try:
        text = acc.queryText().getText(0, -1)
        if text:
            out["text"] = text
    except NotImplementedError:
        pass
    try:
        action = acc.queryAction()
        if action.nActions:
            out["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    attributes = dict(a.split(":", 1) for a in acc.getAttributes())
    if "posinset" in attributes:
        out["posinset"] = [int(attributes["posinset"]), int(attributes["setsize"])]
    x, y, w, h = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    if w > 0:
        out["extents"] = [x, y, w, h]
    if acc.childCount:
        out["children"] = [describe(c) for c in children(acc)]
    return out


def on_event(event):
    try:
        source = event.source.name
    except Exception:
        source = None
    data = event.any_data if isinstance(event.any_data, str) else None
    events.append([event.type, source, data])


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    app = wait_for(lambda: next((a for a in children(desktop) if a is not None and a.name == "Demo"), None), "app")
    frame = wait_for(lambda: app.getChildAtIndex(0), "window")
    pyatspi.Registry.registerEventListener(on_event, "object:text-changed", "object:property-change:accessible-name",
                                           "object:children-changed", "object:state-changed:focused")
    # The bridge learns of the listeners before it answers a later call (extents are never cached).
    frame.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    pump()
    say("read " + json.dumps({"application": app.name, "toolkit": app.get_toolkit_name(), "tree": describe(frame)}))

    wait_line("changed")
    wait_for(lambda: any(e[0].startswith("object:text-changed:insert") and e[2] == "two" for e in events), "text")
    wait_for(lambda: any(e[0].startswith("object:children-changed:remove") for e in events), "removal")
    wait_for(lambda: any(e[0] == "object:state-changed:focused" and e[1] == "Field" for e in events), "focus")
    say("events " + json.dumps({"events": sorted(set(tuple(e) for e in events)), "tree": describe(frame)}))

    button = next(c for c in children(frame) if c.name == "Okay")
    commands = next(c for c in children(frame) if c.name == "Commands")
    command = commands.getChildAtIndex(0)
    wait_line("invoke")
    say("invoked " + json.dumps([button.queryAction().doAction(0),
                                 command.queryAction().doAction(0),
                                 button.queryComponent().grabFocus()]))
    wait_line("bye")


try:
    main()
except Exception as failure:
    say(f"error {type(failure).__name__}: {failure}")
