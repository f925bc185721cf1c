#!/usr/bin/python3
"""A desktop file manager (org.freedesktop.FileManager1) on the session bus,
for tests: it prints one line per ShowItems call it gets ("show <uris
separated by spaces>") and answers it, refuses it with an error when a URI
ends in ".refused", or, started with "--silent", never answers any call. It
prints "ready" once it owns the name, and ends when its standard input
closes."""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"


class Refused(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.Failed"


class FileManager(dbus.service.Object):
    def __init__(self, bus, silent):
        super().__init__(bus, PATH)
        self.silent = silent

    @dbus.service.method(NAME, in_signature="ass", out_signature="", async_callbacks=("answer", "refuse"))
    def ShowItems(self, uris, startup_id, answer, refuse):
        print("show " + " ".join(str(uri) for uri in uris), flush=True)
        if self.silent:
            return
        if any(str(uri).endswith(".refused") for uri in uris):
            refuse(Refused("cannot show " + " ".join(uris)))
        else:
            answer()


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    FileManager(bus, "--silent" in sys.argv[1:])
    loop = GLib.MainLoop()

    def closed(channel, condition):
        if sys.stdin.readline():
            return True
        loop.quit()
        return False

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, closed)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
