#!/usr/bin/python3
# Owns org.freedesktop.ScreenSaver on the session bus and announces ActiveChanged(true), as a
# desktop's screen saver does when the screen locks; then waits a little so late matches see it.
import sys
from gi.repository import Gio, GLib

active = sys.argv[1] == "true" if len(sys.argv) > 1 else True
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()

def acquired(connection, name):
    # Give subscribers time to learn the new owner before the signal goes out.
    def announce():
        connection.emit_signal(None, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                               "ActiveChanged", GLib.Variant("(b)", (active,)))
        connection.flush_sync(None)
        GLib.timeout_add(500, loop.quit)
        return False
    GLib.timeout_add(500, announce)

Gio.bus_own_name_on_connection(bus, "org.freedesktop.ScreenSaver", Gio.BusNameOwnerFlags.NONE, acquired, None)
loop.run()
