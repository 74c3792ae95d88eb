# A GTK 3 window for the helper's tests: a label and a text field under the given title.
# Usage: gtk_window.py TITLE [WM_CLASS]; prints "ready" once the window is shown.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1])
if len(sys.argv) > 2:
    window.set_wmclass(sys.argv[2], sys.argv[2])
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.add(Gtk.Label(label="Meeting notes for Thursday"))
field = Gtk.Entry()
field.set_text("Budget draft")
box.add(field)
window.add(box)
window.set_default_size(480, 240)
window.move(60, 60)
window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.timeout_add(300, lambda: print("ready", flush=True) and False)
Gtk.main()
