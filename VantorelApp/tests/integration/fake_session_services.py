#!/usr/bin/python3
# A desktop's screen saver and logind for the application's lock and sleep handling, each on a
# bus of the test's own: owns org.freedesktop.ScreenSaver on the first address and
# org.freedesktop.login1 on the second, where GetSessionByPID answers with one session. Prints
# "ready" once both names are its own, then for each line of standard input sends one signal
# from its owner, followed on the same bus by dev.vantorel.Test.Barrier (whoever sees that has
# been handed the signal before it), and prints "sent":
#   saver-on, saver-off  ScreenSaver.ActiveChanged(true / false)
#   lock, unlock         the session's Lock / Unlock
#   sleep, wake          Manager.PrepareForSleep(true / false)
import sys
from gi.repository import Gio, GLib

SESSION = "/org/freedesktop/login1/session/_31"
MANAGER = Gio.DBusNodeInfo.new_for_xml("""
<node><interface name="org.freedesktop.login1.Manager">
  <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>""").interfaces[0]
FLAGS = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION

screen_bus = Gio.DBusConnection.new_for_address_sync(sys.argv[1], FLAGS, None, None)
login_bus = Gio.DBusConnection.new_for_address_sync(sys.argv[2], FLAGS, None, None)
loop = GLib.MainLoop()


def answer(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_value(GLib.Variant("(o)", (SESSION,)))


login_bus.register_object("/org/freedesktop/login1", MANAGER, answer, None, None)

SIGNALS = {
    "saver-on": (screen_bus, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", True),
    "saver-off": (screen_bus, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", False),
    "lock": (login_bus, SESSION, "org.freedesktop.login1.Session", "Lock", None),
    "unlock": (login_bus, SESSION, "org.freedesktop.login1.Session", "Unlock", None),
    "sleep": (login_bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", True),
    "wake": (login_bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", False),
}


def command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    bus, path, interface, name, value = SIGNALS[line.strip()]
    bus.emit_signal(None, path, interface, name, None if value is None else GLib.Variant("(b)", (value,)))
    bus.emit_signal(None, "/dev/vantorel/Test", "dev.vantorel.Test", "Barrier", None)
    bus.flush_sync(None)
    print("sent", flush=True)
    return True


owned = []


def acquired(connection, name):
    owned.append(name)
    if len(owned) == 2:
        print("ready", flush=True)
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)


def lost(connection, name):
    print("lost " + name, file=sys.stderr, flush=True)
    loop.quit()


Gio.bus_own_name_on_connection(screen_bus, "org.freedesktop.ScreenSaver", Gio.BusNameOwnerFlags.NONE, acquired, lost)
Gio.bus_own_name_on_connection(login_bus, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE, acquired, lost)
loop.run()
