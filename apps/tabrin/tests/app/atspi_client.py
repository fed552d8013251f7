#!/usr/bin/python3
"""An assistive technology's view of the running window, through the accessibility bus.

Usage: atspi_client.py XDOTOOL [palette-delete-row]

Keys go to the focused window. Without a scenario the client takes the tour of the window below;
with "palette-delete-row" it presses the command palette's "Delete row" through the bus instead
(the cursor is on a row whose A cell holds "doomed" and the next row's "next").

Reads the tree of the application named "Tabrin", then drives the window with xdotool and watches
the events the bus delivers. Prints one JSON object with what it saw (an "error" member says where
it stopped); the test that runs it decides what is right. Every wait polls with a deadline.
"""
import json
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

DEADLINE = 60.0
xdotool = sys.argv[1]
scenario = sys.argv[2] if len(sys.argv) > 2 else "tour"
report = {}
events = []


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(predicate, what, timeout=DEADLINE):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        try:
            value = predicate()
        except Exception:  # the tree may change under a query
            value = None
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(what)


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


def text_of(acc):
    return acc.queryText().getText(0, -1)


def focused_names(acc):
    found = [acc.name] if acc.getState().contains(pyatspi.STATE_FOCUSED) else []
    for child in children(acc):
        found += focused_names(child)
    return found


def key(*names):
    subprocess.run([xdotool, "key", *names], check=True)


def on_event(event):
    try:
        name = event.source.name
    except Exception:
        name = None
    events.append({"type": event.type, "source": name, "detail1": event.detail1,
                   "data": event.any_data if isinstance(event.any_data, str) else None})


def seen(kind, source, **match):
    return any(e["type"].startswith(kind) and e["source"] == source and
               all(e.get(k) == v for k, v in match.items()) for e in events)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    app = wait_for(lambda: next((a for a in children(desktop) if a is not None and a.name == "Tabrin"), None),
                   "the application on the bus")
    report["application"] = app.name
    report["toolkit"] = app.get_toolkit_name()
    frame = app.getChildAtIndex(0)
    report["frame"] = [frame.name, frame.getRoleName()]

    # The workbook has opened once its sheet tabs are there and the worksheet is not busy.
    tabs = wait_for(lambda: find(frame, lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB_LIST and a.childCount > 0),
                    "the sheet tabs")
    table = wait_for(lambda: find(frame, lambda a: a.getRole() == pyatspi.ROLE_TABLE and
                                  not a.getState().contains(pyatspi.STATE_BUSY) and a.childCount > 1),
                     "the worksheet")
    report["tabs"] = [t.name for t in children(tabs)]
    report["worksheet"] = table.name
    if scenario == "palette-delete-row":
        palette_delete_row(frame, table)
        return
    toolbar = find(frame, lambda a: a.getRole() == pyatspi.ROLE_TOOL_BAR)
    report["toolbar"] = [b.name for b in children(toolbar) if b.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    actions = {}
    for button in children(toolbar):
        if button.getRole() == pyatspi.ROLE_PUSH_BUTTON:
            action = button.queryAction()
            actions[button.name] = [action.getName(i) for i in range(action.nActions)]
    report["toolbar_actions"] = actions
    formula_bar = find(frame, lambda a: a.getRole() == pyatspi.ROLE_ENTRY and a.name == "Formula bar")
    report["formula_bar_states"] = sorted(pyatspi.stateToString(s) for s in formula_bar.getState().getStates()
                                          if s in (pyatspi.STATE_EDITABLE, pyatspi.STATE_FOCUSABLE))
    rows = [r for r in children(table) if r.getRole() == pyatspi.ROLE_TABLE_ROW]
    report["first_row_cells"] = [c.name for c in children(rows[1])][:3]
    a1 = find(table, lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name == "A1")
    report["a1_focused"] = a1.getState().contains(pyatspi.STATE_FOCUSED)
    report["a1_extents"] = list(a1.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    report["table_extents"] = list(table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    report["toolbar_extents"] = list(toolbar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    report["headers_extents"] = list(rows[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS))

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused", "object:text-changed")
    # The window learns of the listener before it answers a later call: one round trip (extents are
    # never cached) makes sure it emits what follows.
    table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pump()

    # The cursor moves down: the bus hears the focus go to A2.
    key("Down")
    wait_for(lambda: seen("object:state-changed:focused", "A2", detail1=1), "focus on A2")
    report["focus_after_down"] = "A2"

    # Typing into A2 changes its text; back on it, the formula bar shows what was typed.
    subprocess.run([xdotool, "type", "--delay", "40", "banana"], check=True)
    key("Return")
    wait_for(lambda: seen("object:text-changed:insert", "A2", data="banana"), "A2's text change")
    a2 = find(table, lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name == "A2")
    report["a2_text"] = text_of(a2)
    key("Up")
    wait_for(lambda: text_of(formula_bar) == "banana", "the formula bar's text")
    report["formula_bar_text"] = text_of(formula_bar)

    # Activating the add-sheet button through the bus adds a sheet as a click would.
    add = find(frame, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Add sheet")
    report["add_sheet_done"] = add.queryAction().doAction(0)
    wait_for(lambda: tabs.childCount == 2, "a second sheet tab")
    report["tabs_after_add"] = [t.name for t in children(tabs)]

    # On the new sheet, two numbers with the cursor below them, where AutoSum would write.
    table = wait_for(lambda: find(frame, lambda a: a.getRole() == pyatspi.ROLE_TABLE and a.name == "Sheet2"),
                     "the new sheet's worksheet")
    for number in ("1", "2"):
        subprocess.run([xdotool, "type", "--delay", "40", number], check=True)
        key("Return")
    a3 = wait_for(lambda: find(table, lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name == "A3" and
                               a.getState().contains(pyatspi.STATE_FOCUSED)), "focus on A3")

    # A focus request moves the focus and runs nothing: the buttons become the focused node.
    autosum = find(toolbar, lambda a: a.name == "AutoSum")
    report["autosum_focus"] = autosum.queryComponent().grabFocus()
    wait_for(lambda: autosum.getState().contains(pyatspi.STATE_FOCUSED), "AutoSum focused")
    report["add_sheet_focus"] = add.queryComponent().grabFocus()
    wait_for(lambda: add.getState().contains(pyatspi.STATE_FOCUSED), "Add sheet focused")
    report["a3_text_after_focus"] = text_of(a3)
    report["tabs_after_focus"] = [t.name for t in children(tabs)]
    report["focused_after_focus"] = focused_names(frame)

    # While a cell is being edited only the formula bar reports the focus.
    subprocess.run([xdotool, "type", "--delay", "40", "9"], check=True)
    wait_for(lambda: formula_bar.getState().contains(pyatspi.STATE_FOCUSED), "the formula bar focused")
    report["focused_while_editing"] = focused_names(frame)
    key("Escape")
    wait_for(lambda: a3.getState().contains(pyatspi.STATE_FOCUSED), "A3 focused again")

    # The action interface still presses.
    report["autosum_done"] = autosum.queryAction().doAction(0)
    wait_for(lambda: text_of(a3) != "", "AutoSum's sum in A3")
    report["a3_text_after_autosum"] = text_of(a3)


def palette_delete_row(frame, table):
    """The palette's "Delete row", pressed through its control: the first press only asks (the
    control then reads the question and the row stays), the second deletes the row."""
    def cell(name):
        return find(table, lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name == name)

    # One walk of the table a try (a walk a row took longer than the deadline on a loaded machine).
    def doomed_in_column_a(a):
        return (a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name[:1] == "A" and a.name[1:].isdigit()
                and text_of(a) == "doomed")

    doomed = wait_for(lambda: find(table, doomed_in_column_a), "the doomed row")
    report["doomed_cell"] = doomed.name
    key("ctrl+k")
    commands = wait_for(lambda: find(frame, lambda a: a.getRole() == pyatspi.ROLE_PANEL and a.name == "Commands"),
                        "the palette's commands on the bus")
    subprocess.run([xdotool, "type", "--delay", "40", "delete row"], check=True)
    row = wait_for(lambda: len(children(commands)) == 2 and
                   next((b for b in children(commands) if b.name == "Delete row"), None),
                   "only the two Delete row commands")
    report["first_press_done"] = row.queryAction().doAction(0)
    asking = wait_for(lambda: next((b for b in children(commands) if b.name.startswith("Press Enter again")), None),
                      "the question on the pressed row")
    report["question"] = asking.name
    report["doomed_after_first_press"] = text_of(cell(report["doomed_cell"]))
    report["second_press_done"] = asking.queryAction().doAction(0)
    wait_for(lambda: find(frame, lambda a: a.name == "Commands" and a.getRole() == pyatspi.ROLE_PANEL) is None,
             "the palette closed")
    wait_for(lambda: text_of(cell(report["doomed_cell"])) == "next", "the row deleted")
    report["doomed_after_second_press"] = text_of(cell(report["doomed_cell"]))


try:
    main()
except Exception as failure:  # reported, not raised: the test shows what was seen up to here
    report["error"] = f"{type(failure).__name__}: {failure}"
print(json.dumps(report))
