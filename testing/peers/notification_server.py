#!/usr/bin/python3
"""A desktop notification server (org.freedesktop.Notifications) on the
session bus, for tests: it prints one JSON line per call it gets
("notify {...}", "close {...}") and, for each line on its standard input,
sends a signal: "action <id> <key>" sends ActionInvoked, "closed <id>
<reason>" NotificationClosed; with "other " in front, another connection of
its own sends the same signal (another sender on the bus, the same path and
interface), and the line is answered once the bus has passed it on. It
prints "ready" once it owns the name."""

import json
import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def plain(value):
    """D-Bus values as JSON ones."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, str)):
        return str(value)
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    return int(value)


def report(kind, record):
    print(kind + " " + json.dumps(record, sort_keys=True), flush=True)


class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.next_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.next_id += 1
        report("notify", {"id": self.next_id, "app_name": plain(app_name), "replaces_id": int(replaces_id),
                          "app_icon": plain(app_icon), "summary": plain(summary), "body": plain(body),
                          "actions": plain(actions), "hints": plain(hints), "timeout": int(timeout)})
        return self.next_id

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        report("close", {"id": int(notification_id)})

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-markup"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["test-server", "test", "1", "1.2"]

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass


def send_from(bus, member, signature, args):
    """The signal from bus, passed on by the bus before this returns: the
    bus handles a connection's messages in order, so a call's answer comes
    after the signal has gone out."""
    message = dbus.lowlevel.SignalMessage(PATH, NAME, member)
    message.append(*args, signature=signature)
    bus.send_message(message)
    bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", "", [])


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    other = dbus.SessionBus(private=True)
    name = dbus.service.BusName(NAME, bus)
    server = Server(bus)
    loop = GLib.MainLoop()

    def command(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 4 and words[0] == "other" and words[1] == "action":
            send_from(other, "ActionInvoked", "us", [dbus.UInt32(int(words[2])), words[3]])
        elif len(words) == 4 and words[0] == "other" and words[1] == "closed":
            send_from(other, "NotificationClosed", "uu", [dbus.UInt32(int(words[2])), dbus.UInt32(int(words[3]))])
        elif len(words) == 3 and words[0] == "action":
            server.ActionInvoked(dbus.UInt32(int(words[1])), words[2])
        elif len(words) == 3 and words[0] == "closed":
            server.NotificationClosed(dbus.UInt32(int(words[1])), dbus.UInt32(int(words[2])))
        print("sent " + line.strip(), flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
