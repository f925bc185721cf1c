#!/usr/bin/python3
"""A StatusNotifier watcher (org.kde.StatusNotifierWatcher) on the session bus,
standing for a desktop's tray host in tests: it answers that a host is
registered, prints "registered <service>" for each item that registers, and
for each line on its standard input: "activate" calls Activate(0, 0) on the
last item (as a click on its icon does) and prints "activated" once the call
returned; "icon" reads the last item's icon (IconPixmap) and prints "icon "
followed by the MD5 of its pictures, or "icon none" when it has none or did not
answer; "leave" gives the name up and ends, as a tray host that quits. It
prints "ready" once it owns the name."""

import hashlib
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
PROPERTIES = "org.freedesktop.DBus.Properties"
ITEM_PATH = "/StatusNotifierItem"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"

# dbus-python describes no properties itself; Qt reads them from this.
INTROSPECTION = f"""<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="{NAME}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="{PROPERTIES}">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{{sv}}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.items = []

    @dbus.service.method("org.freedesktop.DBus.Introspectable", in_signature="", out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    @dbus.service.method(NAME, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its service, or only its path on the caller's name.
        self.items.append(str(service) if not str(service).startswith("/") else str(sender))
        print("registered " + self.items[-1], flush=True)
        self.StatusNotifierItemRegistered(self.items[-1])

    @dbus.service.method(NAME, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    def properties(self):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0)}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[str(name)]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()

    @dbus.service.signal(NAME, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass


def icon_digest(item):
    """The MD5 of the item's icon pictures (each size's width, height and
    bytes), None when it has none."""
    pictures = item.Get(ITEM_INTERFACE, "IconPixmap", dbus_interface=PROPERTIES, timeout=5)
    if not pictures:
        return None
    digest = hashlib.md5()
    for width, height, data in pictures:
        digest.update(f"{int(width)}x{int(height)}:".encode() + bytes(data))
    return digest.hexdigest()


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    watcher = Watcher(bus)
    loop = GLib.MainLoop()

    def command(channel, condition):
        line = sys.stdin.readline()
        words = line.split()
        if not line or words == ["leave"]:
            loop.quit()
            return False
        if words == ["activate"] and watcher.items:
            item = bus.get_object(watcher.items[-1], ITEM_PATH, introspect=False)
            item.Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM_INTERFACE,
                          reply_handler=lambda: print("activated", flush=True),
                          error_handler=lambda error: print("failed " + str(error), flush=True))
        elif words == ["icon"]:
            try:
                digest = icon_digest(bus.get_object(watcher.items[-1], ITEM_PATH, introspect=False)) \
                    if watcher.items else None
            except dbus.DBusException:
                digest = None
            print("icon " + (digest or "none"), flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
