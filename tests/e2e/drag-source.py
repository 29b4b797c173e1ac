# A second GTK client that offers the URIs given as arguments as a drag source,
# so tests can drop real files on the app's window.
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, Gtk  # noqa: E402

uris = sys.argv[1:]
win = Gtk.Window(title='drag-source')
win.set_default_size(200, 200)
win.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label='drag me'))
win.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new('text/uri-list', 0, 0)],
                    Gdk.DragAction.COPY)
box.connect('drag-data-get', lambda widget, ctx, data, info, time: data.set_uris(uris))
win.connect('destroy', Gtk.main_quit)
win.show_all()
Gtk.main()
