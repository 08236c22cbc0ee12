"""A small X client of ours on the host's desktop: a window in a known
colour at the top-left corner that prints every pointer move, click and key
it gets, one line each ("mueve x y", "pulsa <botón> x y", "tecla <nombre>"),
and what those keys write through GTK's own input method, dead keys
composed ("escribe <texto>"), or the key's name when Control is held
("control <nombre>").
It prints "listo" once it is on screen; a line "color #rrggbb" on its input
paints it in that colour.

Arguments: width, height, colour as #rrggbb, and optionally "animar": the
window then changes its shade on every frame of its own clock, so a session
always has frames to send, and each key line ends with the wall-clock time
(seconds) at which the key reached it.

A line "marca #rrggbb" paints a 40 x 40 square in that colour at the
window's top-left corner (over the animation, which goes on) and prints
"pintado <seconds>", the wall-clock time just after the frame with the
square was drawn."""
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

ancho, alto, color = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
animar = sys.argv[4:5] == ["animar"]


def decir(texto):
    sys.stdout.write(texto + "\n")
    sys.stdout.flush()


ventana = Gtk.Window(title="testigo")
ventana.set_decorated(False)
ventana.set_keep_above(True)
ventana.set_default_size(ancho, alto)
ventana.move(0, 0)
estilo = Gtk.CssProvider()
estilo.load_from_data(("window { background: %s; }" % color).encode())
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), estilo, Gtk.STYLE_PROVIDER_PRIORITY_USER)
zona = Gtk.DrawingArea()
zona.set_size_request(ancho, alto)
# The square: a label over the drawing area, coloured by a style sheet of
# its own (drawing it ourselves would need cairo's Python binding).
LADO_MARCA = 40
capas = Gtk.Overlay()
capas.add(zona)
cuadro = Gtk.Label()
cuadro.set_size_request(LADO_MARCA, LADO_MARCA)
cuadro.set_halign(Gtk.Align.START)
cuadro.set_valign(Gtk.Align.START)
capas.add_overlay(cuadro)
ventana.add(capas)
estilo_marca = Gtk.CssProvider()
estilo_marca.load_from_data(b"label { background: transparent; }")
cuadro.get_style_context().add_provider(estilo_marca, Gtk.STYLE_PROVIDER_PRIORITY_USER)
marca = {"pendiente": False}


def pintada(_reloj):
    # The first frame painted since the square's colour changed has it:
    # the time is taken just after that frame was drawn.
    if marca["pendiente"]:
        marca["pendiente"] = False
        decir("pintado %.6f" % time.time())


ventana.add_events(Gdk.EventMask.POINTER_MOTION_MASK | Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.KEY_PRESS_MASK
                   | Gdk.EventMask.KEY_RELEASE_MASK)
ventana.connect("motion-notify-event", lambda _w, e: decir("mueve %d %d" % (e.x_root, e.y_root)))
ventana.connect("button-press-event", lambda _w, e: decir("pulsa %d %d %d" % (e.button, e.x_root, e.y_root)))


escritura = Gtk.IMContextSimple()
escritura.connect("commit", lambda _c, texto: decir("escribe " + texto))


def tecla(_w, e):
    linea = "tecla " + (Gdk.keyval_name(e.keyval) or "?")
    decir(linea + (" %.6f" % time.time() if animar else ""))
    if e.state & Gdk.ModifierType.CONTROL_MASK:
        decir("control " + (Gdk.keyval_name(e.keyval) or "?"))
    escritura.filter_keypress(e)


ventana.connect("key-press-event", tecla)
ventana.connect("key-release-event", lambda _w, e: escritura.filter_keypress(e))


def orden(_fuente, _condicion):
    linea = sys.stdin.readline()
    if not linea:
        return False
    partes = linea.split()
    if len(partes) == 2 and partes[0] == "color":
        estilo.load_from_data(("window { background: %s; }" % partes[1]).encode())
    if len(partes) == 2 and partes[0] == "marca":
        estilo_marca.load_from_data(("label { background: %s; }" % partes[1]).encode())
        marca["pendiente"] = True
        cuadro.queue_draw()
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, orden)
if animar:

    def pintar():
        # A new shade through the style sheet: no drawing library needed.
        t = time.monotonic()
        verde, azul = int((t * 180) % 256), int(255 - (t * 75) % 256)
        estilo.load_from_data(("window { background: #ff%02x%02x; }" % (verde, azul)).encode())
        return True

    # About 60 a second; Xvfb has no display clock to follow.
    GLib.timeout_add(16, pintar)
ventana.connect("map-event", lambda *_: GLib.timeout_add(100, lambda: decir("listo") or False))
ventana.connect("realize", lambda w: w.get_frame_clock().connect("after-paint", pintada))
ventana.connect("destroy", Gtk.main_quit)
ventana.show_all()
Gtk.main()
