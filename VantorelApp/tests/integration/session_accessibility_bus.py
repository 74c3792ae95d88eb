#!/usr/bin/python3
# The session's accessibility bus named on a bus of a test's own: owns org.a11y.Bus on the first
# address and answers GetAddress with the second (the accessibility bus the session's own
# launcher runs), so that a program on the test's bus and a reader on the session's meet in one
# tree. A launcher of its own there would take over the session's accessibility socket and the
# display's AT_SPI_BUS, and remove both when it goes, under the feet of every test beside it.
# org.a11y.Status is kept as the launcher keeps it: IsEnabled and ScreenReaderEnabled, both
# settable and told by PropertiesChanged. Prints "ready" once the name is its own.
import sys
from gi.repository import Gio, GLib

NODE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
  <interface name="org.a11y.Status">
    <property name="IsEnabled" type="b" access="readwrite"/>
    <property name="ScreenReaderEnabled" type="b" access="readwrite"/>
  </interface>
</node>""")
PATH = "/org/a11y/bus"
FLAGS = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION

bus = Gio.DBusConnection.new_for_address_sync(sys.argv[1], FLAGS, None, None)
accessibility_address = sys.argv[2]
status = {"IsEnabled": False, "ScreenReaderEnabled": False}
loop = GLib.MainLoop()


def call(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_value(GLib.Variant("(s)", (accessibility_address,)))


def get(connection, sender, path, interface, name):
    return GLib.Variant("b", status[name])


def set_(connection, sender, path, interface, name, value):
    status[name] = value.unpack()
    connection.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                           GLib.Variant("(sa{sv}as)", (interface, {name: value}, [])))
    return True


bus.register_object(PATH, NODE.interfaces[0], call, None, None)
bus.register_object(PATH, NODE.interfaces[1], None, get, set_)


def acquired(connection, name):
    print("ready", flush=True)


def lost(connection, name):
    print("lost " + name, file=sys.stderr, flush=True)
    loop.quit()


Gio.bus_own_name_on_connection(bus, "org.a11y.Bus", Gio.BusNameOwnerFlags.NONE, acquired, lost)
loop.run()
