"""A Spanish keyboard on a test desktop: the layout set on its X server, and
physical keys pressed through XTEST by their X key codes (evdev + 8), as a
person's keyboard would, so every layer above (GTK, the engine, the page)
sees what it sees from a real one.

`CARACTERES` is the table of what a Spanish user types: each character with
the keys that make it under the "es" layout."""

ALTGR = 108  # AltRight (evdev 100): ISO_Level3_Shift under "es"
SHIFT = 50  # ShiftLeft (evdev 42)
CONTROL = 37  # ControlLeft (evdev 29)

# (character, keys held in order, key struck), the keys as X key codes; a
# dead key is a stroke of its own before the letter.
CARACTERES = [
    ("@", [ALTGR], 11),   # Digit2
    ("#", [ALTGR], 12),   # Digit3
    ("€", [ALTGR], 26),   # KeyE
    ("[", [ALTGR], 34),   # BracketLeft
    ("]", [ALTGR], 35),   # BracketRight
    ("{", [ALTGR], 48),   # Quote
    ("}", [ALTGR], 51),   # Backslash
    ("\\", [ALTGR], 49),  # Backquote
    ("|", [ALTGR], 10),   # Digit1
    ("~", [ALTGR], 13),   # Digit4
    ("ñ", [], 47),        # Semicolon
    ("¿", [SHIFT], 21),   # Equal
    ('"', [SHIFT], 11),   # Shift+2
]
# "á": the dead acute (Quote), then KeyA.
ACENTO = ("á", [([], 48), ([], 38)])
# Control+C.
COPIAR = ([CONTROL], 54)


# Presses and releases of X key codes through XTEST; each argument is
# "+code" or "-code", applied in order.
PULSAR = r"""
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
t = ctypes.CDLL("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
d = x.XOpenDisplay(None)
for paso in sys.argv[1:]:
    t.XTestFakeKeyEvent(d, int(paso[1:]), paso[0] == "+", 0)
    x.XSync(d, 0)
print("ok")
"""


def poner_espanol(escritorio):
    """The "es" layout on the desktop's X server; Xvfb keeps it while a
    client (the desktop's window manager) holds the display."""
    escritorio.ejecutar(["setxkbmap", "es"])
    salida = escritorio.ejecutar(["setxkbmap", "-query"])
    if "layout:     es" not in salida:
        raise RuntimeError("el escritorio no tomó el teclado español: " + salida)


def poner_ingles(escritorio):
    escritorio.ejecutar(["setxkbmap", "us"])


def golpe(sostenidas, tecla):
    """The steps that strike `tecla` with `sostenidas` held, in order."""
    return (["+%d" % k for k in sostenidas] + ["+%d" % tecla, "-%d" % tecla]
            + ["-%d" % k for k in reversed(sostenidas)])


def pulsar(escritorio, pasos):
    """Applies the steps ("+108", "-108"...) through XTEST on that desktop."""
    salida = escritorio.ejecutar(["/usr/bin/python3", "-c", PULSAR] + list(pasos), plazo=20)
    if salida.strip() != "ok":
        raise RuntimeError("XTEST no pulsó las teclas")
