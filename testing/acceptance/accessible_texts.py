#!/usr/bin/python3
"""Tells what the accessibility bridge (AT-SPI) knows of one program's windows,
as an assistive program reads them. For each line "read PID" on standard
input it prints one line "texts " followed by a JSON list of {"window",
"name", "description", "role", "text", "showing", "x", "y", "width",
"height"} for every object with a name or a text in the windows of the
program with that process id, in the order of the tree (a depth-first walk);
an object shows when it and every object above it in its window are showing
(a table's cells say they are while their window is hidden); "text" is what
an object's text interface holds (an edit field's contents); x, y, width and
height its place on the screen (zeros for an object without one). The list
is empty while the program is not on the bus. For a line "press PID JSON",
JSON an object {"name", "role", "within"}, it presses (the action an
assistive program offers for a click) the first showing object of that role
and name below a table cell or window named "within", and prints "pressed
true" or "pressed false" when none was found or it did not take the press. It
prints "ready" once it listens.

A program's popups (a tray's popup, menus) are not among its windows on the
bus: they are found by the events they send as they show, so this reader runs
for the length of a test, started before the popups show."""

import json
import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# Deeper than any window of ours; guards against a tree that loops.
MAX_DEPTH = 40

# The roles of what a user reaches by pointer or keys, which a screen reader
# must be able to name ("text" only when it can be edited).
CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "combo box", "password text",
                 "menu item", "check menu item", "radio menu item", "menu", "popup menu", "slider",
                 "spin button", "page tab", "link", "table cell", "list item", "tree item", "text"}
# A page the server sent: its controls are the page's, not the program's.
DOCUMENT_ROLES = {"document web", "document frame"}


def text_of(accessible):
    if "Text" not in accessible.get_interfaces():
        return ""
    return Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))


def extents(accessible):
    if "Component" not in accessible.get_interfaces():
        return {"x": 0, "y": 0, "width": 0, "height": 0}
    box = accessible.get_extents(Atspi.CoordType.SCREEN)
    return {"x": box.x, "y": box.y, "width": box.width, "height": box.height}


def unnamed_control(accessible, role, name, states):
    if name.strip() or role not in CONTROL_ROLES:
        return False
    if role == "text" and not states.contains(Atspi.StateType.EDITABLE):
        return False
    place = extents(accessible)
    if place["width"] == 0 or place["height"] == 0:
        return False  # nothing shows to be seen or clicked
    if role == "table cell":
        # A row of one of our one-column tables is its cell; a cell among
        # others of its row (a file dialog's size column) is named by them.
        table = accessible.get_parent()
        return table is None or "Table" not in table.get_interfaces() or Atspi.Table.get_n_columns(table) == 1
    return True


def walk(accessible, window, depth, out, above_showing=True, path=(), in_document=False):
    if accessible is None or depth > MAX_DEPTH:
        return
    try:
        name, text = accessible.get_name() or "", text_of(accessible)
        role = accessible.get_role_name()
        states = accessible.get_state_set()
        showing = above_showing and states.contains(Atspi.StateType.SHOWING)
        in_document = in_document or role in DOCUMENT_ROLES
        # A step of the path names its object, or else tells its place among
        # its siblings.
        here = path + ((f"{role} '{name}'" if name else f"{role} #{accessible.get_index_in_parent()}"),)
        if name or text:
            out.append({"window": window, "name": name, "description": accessible.get_description() or "",
                        "role": role, "text": text, "showing": showing, **extents(accessible)})
        if showing and not in_document and unnamed_control(accessible, role, name, states):
            out.append({"window": window, "name": "", "description": accessible.get_description() or "",
                        "role": role, "text": "", "showing": showing, "unnamed": True,
                        "path": " > ".join(here), **extents(accessible)})
        count = accessible.get_child_count()
    except GLib.Error:
        return  # the object went away while it was read
    for index in range(count):
        try:
            child = accessible.get_child_at_index(index)
        except GLib.Error:
            continue
        walk(child, window, depth + 1, out, showing, here, in_document)


# Events whose source could not be asked about its parent yet (the program
# was busy) are asked again at the next readings, this many times at most.
MAX_ATTEMPTS = 20
SHOWING = "object:state-changed:showing"


class Reader:
    def __init__(self):
        self.popups = []  # windows that announced themselves, not listed by their program
        self.pending = []  # [source, attempts] of events not yet looked at
        # The registry first (this starts it): programs learn of a listener
        # through it, and send their events only once they know of one.
        Atspi.get_desktop(0).get_child_count()
        self.listener = Atspi.EventListener.new(self.shown)
        self.listener.register(SHOWING)

    def shown(self, event):
        # Looked at while reading: asking a busy program here could fail and
        # lose the event.
        if event.source is not None:
            self.pending.append([event.source, 0])

    def take_pending(self):
        waiting = []
        for entry in self.pending:
            source = entry[0]
            try:
                parent = source.get_parent()
                if parent is None or parent.get_role() != Atspi.Role.APPLICATION:
                    continue
            except GLib.Error:
                entry[1] += 1
                if entry[1] < MAX_ATTEMPTS:
                    waiting.append(entry)
                continue
            if all(source != known for known in self.popups):
                self.popups.append(source)
        self.pending = waiting

    def announce(self):
        """Registers the listener anew: a program that started listening to
        the registry after the listener came learns of it now (on a busy
        machine a program can miss the first announcement, and then sends
        no events)."""
        self.listener.deregister(SHOWING)
        self.listener.register(SHOWING)

    def windows(self, pid):
        self.take_pending()
        desktop = Atspi.get_desktop(0)
        found = []
        for index in range(desktop.get_child_count()):
            try:
                application = desktop.get_child_at_index(index)
                if application is not None and application.get_process_id() == pid:
                    application.clear_cache()  # its windows as they are now, those shown since too
                    found += [application.get_child_at_index(i) for i in range(application.get_child_count())]
            except GLib.Error:
                continue
        popups = 0
        for popup in self.popups:
            try:
                if popup.get_process_id() == pid and all(popup != window for window in found):
                    found.append(popup)
                    popups += 1
            except GLib.Error:
                continue
        if popups == 0:
            self.announce()
        return found

    def read(self, pid):
        out = []
        for window in self.windows(pid):
            if window is None:
                continue
            try:
                window.clear_cache()  # states as they are now, not as last read
                title = window.get_name() or ""
            except GLib.Error:
                continue
            walk(window, title, 0, out)
        return out


def find(accessible, role, name, within, depth=0, inside=False):
    """The first showing object of role and name below an object named
    within (inside says an object above was), depth-first."""
    if accessible is None or depth > MAX_DEPTH:
        return None
    try:
        if not accessible.get_state_set().contains(Atspi.StateType.SHOWING):
            return None
        here = accessible.get_name() or ""
        if inside and here == name and accessible.get_role_name() == role:
            return accessible
        inside = inside or here == within
        count = accessible.get_child_count()
    except GLib.Error:
        return None
    for index in range(count):
        try:
            found = find(accessible.get_child_at_index(index), role, name, within, depth + 1, inside)
        except GLib.Error:
            continue
        if found is not None:
            return found
    return None


def press(reader, pid, wanted):
    for window in reader.windows(pid):
        if window is None:
            continue
        try:
            window.clear_cache()
            found = find(window, wanted["role"], wanted["name"], wanted["within"])
            if found is not None and "Action" in found.get_interfaces():
                return Atspi.Action.do_action(found, 0)
        except GLib.Error:
            continue
    return False


def hand_over_environment():
    """The session bus starts the accessibility bus with the environment it
    was started with: it is given this X display and runtime folder, which a
    test sets after it made the bus."""
    names = ("DISPLAY", "XDG_RUNTIME_DIR")
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment",
                  GLib.Variant("(a{ss})", ({name: os.environ[name] for name in names if name in os.environ},)),
                  None, Gio.DBusCallFlags.NONE, -1, None)


def main():
    hand_over_environment()
    # A busy program answers late; a hung one must not hold the test. The
    # deadline grows with the tree's time factor (testing/TestTime.h).
    factor = max(1.0, float(os.environ.get("QV_TEST_TIME_FACTOR", "1") or 1))
    Atspi.set_timeout(int(5000 * factor), int(5000 * factor))
    reader = Reader()
    loop = GLib.MainLoop()

    def command(channel, condition):
        line = sys.stdin.readline()
        words = line.split()
        if not line:
            loop.quit()
            return False
        if len(words) == 2 and words[0] == "read" and words[1].isdigit():
            print("texts " + json.dumps(reader.read(int(words[1]))), flush=True)
        elif len(words) >= 3 and words[0] == "press" and words[1].isdigit():
            wanted = json.loads(line.split(None, 2)[2])
            print("pressed " + ("true" if press(reader, int(words[1]), wanted) else "false"), flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
