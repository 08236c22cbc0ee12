"""The files panel in a real session: two real `vurno` windows, each on its
own desktop with its own home and download folder, in one network
namespace of the test that holds nothing but loopback. The host (started
with "--compartir") has known files in its home; the viewer connects to
127.0.0.1 with the host's code, browses, fetches, and sends one file chosen
in the GTK picker and one dropped from our XDND source. "Mostrar" runs a
fake "xdg-open" that writes down its arguments.

Screenshots of both desktops are kept in VURNO_ARTEFACTOS/archivos-*."""
import json
import os
import unittest

import extremo_test
from ventana.escritorio import Escritorio, a_la_vez, borrar_red, esperar, red_de_prueba

PLAZO = 30.0
IMAGEN = "<img src=x>.txt"
# Punctuation, spaces and non-ASCII letters at every level; the first folder
# sorts first in the home listing and the second first in its own, so a
# stray second click of a double click would land on the next level down.
LARGA = ["(2026) Proyectos, notas & más", "¿Qué? ¡Sí! [v1.2] #3; copia", "niveles — a∕b \\ c %20",
         "d'Artagnan \"entre comillas\"", "final (de verdad)"]
TRAER = "traer ñ.bin"
ELEGIDO = "elegido.txt"
SOLTADO = "soltado ü.txt"
RECIBIDOS = "Brelm Vurno"
XDG_OPEN = """#!/usr/bin/python3
import json, sys
with open(%r, "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
"""


def contenido(semilla, largo):
    return bytes((i * 31 + semilla) % 251 for i in range(largo))


def leer_lineas(ruta):
    """The JSON lines of a file, or [] while it is not there."""
    try:
        with open(ruta) as f:
            return [json.loads(l) for l in f]
    except FileNotFoundError:
        return []


def descargas(escritorio):
    """The desktop's download folder, as the user-dirs file names it."""
    return escritorio.descargas(RECIBIDOS)


class Lado(extremo_test.Maquina):
    """One side of the session: its desktop prepared before the program starts."""

    def __init__(self, nombre, red, preparar, argumentos=()):
        self.nombre = nombre
        self.escritorio = Escritorio("archivos-" + nombre, red=red).__enter__()
        try:
            preparar(self)
            self.vurno = self.escritorio.abrir(argumentos).__enter__()
        except Exception:
            self.escritorio.__exit__(None, None, None)
            raise


def preparar_anfitrion(lado):
    e = lado.escritorio
    lado.recibidos = descargas(e)
    casa = e.env["HOME"]
    lado.casa = casa
    with open(os.path.join(casa, IMAGEN), "w") as f:
        f.write("no es una imagen\n")
    os.makedirs(os.path.join(casa, "vacía"))
    os.makedirs(os.path.join(casa, *LARGA))
    with open(os.path.join(casa, *LARGA, "informe.txt"), "w") as f:
        f.write("hondo\n")
    # Several chunks, so the fetch passes through progress events.
    with open(os.path.join(casa, TRAER), "wb") as f:
        f.write(contenido(7, 300 * 1024 + 5))


def preparar_visor(lado):
    e = lado.escritorio
    lado.recibidos = descargas(e)
    casa = e.env["HOME"]
    lado.salida = os.path.join(casa, "salida")
    os.makedirs(lado.salida)
    with open(os.path.join(lado.salida, ELEGIDO), "wb") as f:
        f.write(contenido(1, 70 * 1024))
    with open(os.path.join(lado.salida, SOLTADO), "wb") as f:
        f.write(contenido(2, 1000))
    programas = os.path.join(e.carpeta, "programas")
    os.makedirs(programas)
    lado.abiertos = os.path.join(e.carpeta, "xdg-open.txt")
    ruta = os.path.join(programas, "xdg-open")
    with open(ruta, "w") as f:
        f.write(XDG_OPEN % lado.abiertos)
    os.chmod(ruta, 0o755)
    e.env["PATH"] = programas + os.pathsep + e.env.get("PATH", "/usr/bin:/bin")


class ArchivosEnSesion(unittest.TestCase):
    volcar = extremo_test.Extremo.volcar
    esperar_que = extremo_test.Extremo.esperar_que
    esperar_texto = extremo_test.Extremo.esperar_texto

    @classmethod
    def setUpClass(cls):
        cls.maquinas = []
        cls.red = red_de_prueba("vurno-archivos-%d" % os.getpid(), "sesión aislada")
        try:
            hechos, fallo = a_la_vez({
                "anfitrion": lambda: Lado("anfitrion", cls.red, preparar_anfitrion, ["--compartir"]),
                "visor": lambda: Lado("visor", cls.red, preparar_visor, []),
            })
            cls.maquinas = list(hechos.values())
            if fallo:
                raise fallo
            cls.anfitrion, cls.visor = hechos["anfitrion"], hechos["visor"]
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for m in cls.maquinas:
            m.cerrar()
        cls.maquinas = []
        if cls.red:
            borrar_red(cls.red)
            cls.red = None

    # What the viewer's panel shows.
    def filas(self):
        return self.visor.js("[...document.querySelectorAll('#lista-carpeta .fila-entrada')].map((f) =>"
                             " [f.dataset.tipo, f.querySelector('.entrada-nombre').textContent])")

    def carpeta_actual(self):
        return self.visor.js("document.querySelector('#carpeta-actual bdi')?.textContent ?? null")

    def transferencias(self):
        return self.visor.js(
            "[...document.querySelectorAll('#lista-transferencias .transferencia')].map((t) => ({"
            " estado: t.dataset.estado, nombre: t.querySelector('.transferencia-nombre').textContent,"
            " titulo: t.querySelector('.transferencia-nombre').title,"
            " detalle: t.querySelector('.transferencia-detalle').textContent,"
            " mostrar: !!t.querySelector('button.enlace')}))")

    def pedidos_de_carpeta(self):
        return self.visor.js("window.__pedidosCarpeta.length")

    def esperar_carpeta(self, ruta):
        self.esperar_que(self.visor, "document.querySelector('#carpeta-actual bdi')?.textContent === arguments[0]"
                                     " && !document.getElementById('lista-carpeta').hasAttribute('aria-busy')", ruta)

    def clic_fila(self, nombre):
        self.visor.vurno.driver.execute_script(
            "[...document.querySelectorAll('#lista-carpeta .fila-entrada')]"
            ".find((f) => f.querySelector('.entrada-nombre').textContent === arguments[0]).click();", nombre)

    def esperar_transferencia(self, nombre, estado="listo"):
        def hallada():
            return next((t for t in self.transferencias() if t["nombre"] == nombre and t["estado"] == estado), None)
        t = esperar(hallada, PLAZO)
        if not t:
            self.volcar("no llegó %s a %s: %r" % (nombre, estado, self.transferencias()))
            self.fail("la transferencia %s no llegó a %s" % (nombre, estado))
        return t

    def esperar_archivo(self, ruta, datos):
        def igual():
            try:
                with open(ruta, "rb") as f:
                    return f.read() == datos
            except OSError:
                return False
        if not esperar(igual, PLAZO):
            self.fail("%s no tiene lo mandado: %r" % (ruta, os.listdir(os.path.dirname(ruta))
                                                      if os.path.isdir(os.path.dirname(ruta)) else "sin carpeta"))

    def test_sesion_con_archivos(self):
        a, v = self.anfitrion, self.visor
        extremo_test.Extremo.equipo_o_saltar(self, a)
        self.esperar_texto(a, "#estado-anfitrion", "Esperando conexión…")
        codigo = self.esperar_que(a, "/^\\d{3} \\d{3}$/.test(document.getElementById('codigo').textContent)"
                                     " && document.getElementById('codigo').textContent").replace(" ", "")
        extremo_test.Extremo.equipo_o_saltar(self, v)
        v.escribir("#direccion", "127.0.0.1")
        v.escribir("#codigo-remoto", codigo)
        v.click("#conectar")
        self.esperar_que(v, "!document.getElementById('sesion').hidden")
        otro = v.js("document.getElementById('archivos-a').textContent")
        self.assertTrue(otro)
        # Every folder request the page sends, counted where it leaves the page.
        v.js("(() => { const m = window.webkit.messageHandlers.vurno; const enviar = m.postMessage.bind(m);"
             " window.__pedidosCarpeta = [];"
             " m.postMessage = (t) => { const c = JSON.parse(t);"
             "  if (c.nombre === 'pedir_carpeta') window.__pedidosCarpeta.push(c.argumentos.ruta);"
             "  return enviar(t); }; return true; })()")

        # The first opening lists the host's home: folders first, names as text.
        v.click("#boton-archivos")
        self.esperar_carpeta(a.casa)
        self.assertEqual(self.filas(), [["carpeta", LARGA[0]], ["carpeta", "Descargas"], ["carpeta", "vacía"],
                                        ["archivo", IMAGEN], ["archivo", TRAER]])
        self.assertEqual(v.js("document.querySelectorAll('#panel-archivos img').length"), 0)
        self.assertTrue(v.js("document.getElementById('carpeta-arriba').disabled === false"))
        self.assertEqual(self.pedidos_de_carpeta(), 1)
        v.foto("panel-casa")

        # A real double click on a folder row asks for that folder once.
        punto = v.js("(() => { const f = document.querySelector('#lista-carpeta .fila-entrada');"
                     " const r = f.getBoundingClientRect(); return [Math.round(r.left + 40), Math.round(r.top + r.height / 2)]; })()")
        ventana = v.vurno.ventana_x()
        v.escritorio.ejecutar(["xdotool", "mousemove", "--window", ventana, str(punto[0]), str(punto[1]),
                               "click", "--repeat", "2", "--delay", "120", "1"])
        primera = os.path.join(a.casa, LARGA[0])
        self.esperar_carpeta(primera)
        v.click("#carpeta-arriba")
        self.esperar_carpeta(a.casa)
        self.assertEqual(v.js("window.__pedidosCarpeta"), ["", primera, a.casa])

        # Down the long path: shown whole, from its end, characters in order.
        ruta = a.casa
        for nombre in LARGA:
            self.clic_fila(nombre)
            ruta = os.path.join(ruta, nombre)
            self.esperar_carpeta(ruta)
        self.assertEqual(self.filas(), [["archivo", "informe.txt"]])
        self.assertEqual(v.js("[document.getElementById('carpeta-actual').title,"
                              " getComputedStyle(document.getElementById('carpeta-actual')).direction,"
                              " document.querySelector('#carpeta-actual bdi').dir]"), [ruta, "rtl", "ltr"])
        # The path is wider than its box, and its end is what shows.
        self.assertTrue(v.js("(() => { const c = document.getElementById('carpeta-actual');"
                             " const b = c.querySelector('bdi').getBoundingClientRect(), r = c.getBoundingClientRect();"
                             " return b.width > r.width && Math.abs(b.right - r.right) < 2; })()"))
        v.foto("panel-ruta-larga")

        # The empty folder.
        for _ in LARGA:
            v.click("#carpeta-arriba")
            ruta = os.path.dirname(ruta)
            self.esperar_carpeta(ruta)
        self.clic_fila("vacía")
        self.esperar_carpeta(os.path.join(a.casa, "vacía"))
        self.assertEqual(v.js("document.querySelector('#lista-carpeta .carpeta-vacia')?.textContent"),
                         "Esta carpeta está vacía.")
        self.assertEqual(self.filas(), [])
        v.foto("panel-vacia")
        v.click("#carpeta-arriba")
        self.esperar_carpeta(a.casa)

        # A fetch reaches the viewer's own download folder; "Mostrar" opens
        # that folder, not the file.
        self.clic_fila(TRAER)
        t = self.esperar_transferencia("↓ " + TRAER)
        self.assertEqual(t["detalle"], "Está en tus Descargas › Brelm Vurno")
        self.assertEqual(t["titulo"], "De " + otro)
        self.esperar_archivo(os.path.join(v.recibidos, TRAER), contenido(7, 300 * 1024 + 5))
        v.js("document.querySelector('#lista-transferencias .transferencia button.enlace').click()")
        self.assertEqual(esperar(lambda: leer_lineas(v.abiertos), PLAZO), [[v.recibidos]])

        # A push chosen in the GTK picker: Ctrl+L, the path, Return.
        v.click("#elegir-archivos")
        e = v.escritorio
        dialogo = esperar(lambda: e.ejecutar(["xdotool", "search", "--onlyvisible", "--name", "Mandar archivos"]).split(),
                          PLAZO)
        self.assertTrue(dialogo, "no apareció el selector de archivos")
        e.ejecutar(["xdotool", "windowactivate", "--sync", dialogo[0]])
        v.vurno.captura("selector")
        e.ejecutar(["xdotool", "key", "--clearmodifiers", "ctrl+l"])
        e.ejecutar(["xdotool", "type", "--delay", "15", os.path.join(v.salida, ELEGIDO)])
        # The entry's completion may take the first Return while it settles.
        def abierto():
            return dialogo[0] in e.ejecutar(["xdotool", "search", "--onlyvisible", "--name", "Mandar archivos"]).split()
        for _ in range(5):
            e.ejecutar(["xdotool", "key", "Return"])
            if esperar(lambda: not abierto(), 2):
                break
        self.assertFalse(abierto(), "el selector no tomó la ruta")
        t = self.esperar_transferencia("↑ " + ELEGIDO)
        self.assertEqual(t["detalle"], "Llegó a %s, en Descargas › Brelm Vurno" % otro)
        self.assertEqual(t["titulo"], "A " + otro)
        self.assertFalse(t["mostrar"])
        self.esperar_archivo(os.path.join(a.recibidos, ELEGIDO), contenido(1, 70 * 1024))
        self.esperar_que(v, "!document.getElementById('elegir-archivos').disabled")

        # A drop from our XDND source onto the session.
        e.soltar([os.path.join(v.salida, SOLTADO)])
        self.esperar_transferencia("↑ " + SOLTADO)
        self.esperar_archivo(os.path.join(a.recibidos, SOLTADO), contenido(2, 1000))
        self.assertTrue(v.js("document.getElementById('soltar').hidden"))
        self.assertEqual([t["nombre"] for t in self.transferencias()],
                         ["↑ " + SOLTADO, "↑ " + ELEGIDO, "↓ " + TRAER])
        self.assertEqual(sorted(os.listdir(a.recibidos)), sorted([ELEGIDO, SOLTADO]))
        self.assertEqual(os.listdir(v.recibidos), [TRAER])
        v.foto("panel-transferencias")
        a.foto("anfitrion-en-sesion")

        v.click("#desconectar")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
        self.assertTrue(v.js("document.getElementById('panel-archivos').hidden"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
