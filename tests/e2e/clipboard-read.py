# Prints the text on the X clipboard (CLIPBOARD selection) as another GTK client reads it, so
# tests see what the app put there, not what the page believes it wrote.
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, Gtk  # noqa: E402

text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
sys.stdout.write('' if text is None else text)
