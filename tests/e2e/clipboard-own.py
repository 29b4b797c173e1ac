# Owns the X clipboard (CLIPBOARD selection) with the text given as the first argument, as
# another application that copied it would, until it is ended; prints "ready" once it owns it.
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
clipboard.set_text(sys.argv[1], -1)


def announce():
    sys.stdout.write('ready\n')
    sys.stdout.flush()
    return False


GLib.idle_add(announce)
Gtk.main()
