"""A small drag source of ours: a window at the top left whose label drags
the files named on the command line as text/uri-list (XDND). Prints
"listo" once it is on screen; ends after one drag, or after 20 s."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

rutas = sys.argv[1:]
ventana = Gtk.Window(title="origen-arrastre")
ventana.set_keep_above(True)
ventana.set_decorated(False)
ventana.move(0, 0)
ventana.set_default_size(120, 120)
caja = Gtk.EventBox()
caja.add(Gtk.Label(label="arrastrar"))
ventana.add(caja)
caja.drag_source_set(gi.repository.Gdk.ModifierType.BUTTON1_MASK, [], gi.repository.Gdk.DragAction.COPY)
caja.drag_source_add_uri_targets()


def datos(_w, _ctx, seleccion, _info, _tiempo):
    seleccion.set_uris([GLib.filename_to_uri(r, None) for r in rutas])


caja.connect("drag-data-get", datos)
caja.connect("drag-end", lambda *a: GLib.timeout_add(200, Gtk.main_quit))


def visible(*_):
    print("listo", flush=True)
    return False


ventana.connect("map-event", lambda *a: GLib.timeout_add(300, visible))
ventana.connect("destroy", Gtk.main_quit)
GLib.timeout_add_seconds(20, Gtk.main_quit)
ventana.show_all()
Gtk.main()
