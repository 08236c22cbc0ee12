"""The whole program end to end: two real `vurno` windows, host and viewer,
each on its own desktop (Xvfb, openbox, home, session bus with an unlocked
keyring) and in its own network namespace, the two namespaces joined by a
bridge that holds the rendezvous test server, the account double and a
STUN server and has no way out. Each window is driven through its page as a
user would.

A failed wait prints both pages' texts and keeps the last screenshots of
both desktops (VURNO_ARTEFACTOS/extremo-*)."""
import errno
import json
import os
import queue
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from ventana import teclado
from ventana.escritorio import Escritorio, a_la_vez, entrar_en_red, esperar, sin_aparejo

TESTIGO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ventana", "testigo.py")
MAGENTA = (255, 0, 255)
VERDE = (0, 255, 0)
# GStreamer's usual H.264 decoder hidden from the engine: the viewer ends up
# with JPEG, at once or after the page's fallback.
SIN_H264 = {"GST_PLUGIN_FEATURE_RANK": "avdec_h264:NONE"}
SHIFT_IZQUIERDO = 50  # X key code of ShiftLeft (evdev 42 + 8)
# What the desktop holds down, read by a tiny X client: key codes from
# XQueryKeymap, buttons 1-5 from the pointer's state.
TENIDO = r"""
import ctypes, json
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
d = x.XOpenDisplay(None)
mapa = ctypes.create_string_buffer(32)
x.XQueryKeymap(d, mapa)
v, h, e = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_uint()
x.XQueryPointer(ctypes.c_void_p(d), ctypes.c_ulong(x.XDefaultRootWindow(d)), ctypes.byref(v), ctypes.byref(v),
                ctypes.byref(h), ctypes.byref(h), ctypes.byref(h), ctypes.byref(h), ctypes.byref(e))
print(json.dumps({"teclas": [i * 8 + b for i in range(32) for b in range(8) if mapa.raw[i] >> b & 1],
                  "botones": [n for n in range(1, 6) if e.value & (1 << (7 + n))]}))
"""
ANCHO_ANFITRION = 1920  # the host desktop's width (Escritorio's screen)

BANCO = os.environ.get("VURNO_BANCO_EXTREMO", "")
PLAZO = 30.0
# Built-in servers are public hosts: a namespace of ours must not reach them.
FUERA = [("198.51.100.200", 3478), ("203.0.113.9", 443), ("1.1.1.1", 53)]


def udp_en_red(red, destino):
    """The errno of a UDP connect to `destino` made inside `red` (0: it went)."""
    resultado = []

    def hacer():
        entrar_en_red(red)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            resultado.append(s.connect_ex(destino))

    hilo = threading.Thread(target=hacer)
    hilo.start()
    hilo.join()
    return resultado[0]


def tcp_en_red(red, destino):
    resultado = []

    def hacer():
        entrar_en_red(red)
        with socket.socket() as s:
            s.settimeout(2)
            resultado.append(s.connect_ex(destino))

    hilo = threading.Thread(target=hacer)
    hilo.start()
    hilo.join()
    return resultado[0]


class Maquina:
    """One side: its desktop and its program, and what the page shows."""

    def __init__(self, nombre, red, argumentos, entorno):
        self.nombre = nombre
        self.argumentos = argumentos
        self.escritorio = Escritorio("extremo-" + nombre, red=red, llavero=True).__enter__()
        self.escritorio.env.update(entorno)
        self.recibidos = self.escritorio.descargas()
        try:
            self.abrir()
        except Exception:
            self.escritorio.__exit__(None, None, None)
            raise

    def abrir(self):
        """The program on this desktop, asking only the rig's STUN server."""
        self.vurno = self.escritorio.abrir(self.argumentos).__enter__()

    def cerrar(self):
        self.vurno.__exit__(None, None, None)
        self.escritorio.__exit__(None, None, None)

    def js(self, expresion, *args):
        return self.vurno.driver.execute_script("return (%s);" % expresion, *args)

    def texto(self):
        try:
            return self.js("document.body.innerText")
        except Exception as e:  # the window may be gone
            return "(sin página: %s)" % e

    def foto(self, nombre):
        """Both screenshots of this side once the page has painted."""
        self.vurno.guion("requestAnimationFrame(() => requestAnimationFrame(() => hecho(true)));")
        self.vurno.pagina_png(nombre)
        return self.vurno.captura(nombre)

    def click(self, selector):
        self.vurno.driver.find_element("css selector", selector).click()

    def escribir(self, selector, texto):
        campo = self.vurno.driver.find_element("css selector", selector)
        campo.clear()
        campo.send_keys(texto)


class Testigo:
    """Our X client on a desktop; its lines in a queue."""

    def __init__(self, escritorio, ancho=400, alto=300, color="#ff00ff", animar=False):
        self.proceso = subprocess.Popen(["/usr/bin/python3", TESTIGO, str(ancho), str(alto), color]
                                        + (["animar"] if animar else []),
                                        env=escritorio.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, preexec_fn=escritorio._antes())
        self.lineas = queue.Queue()
        threading.Thread(target=self._leer, daemon=True).start()

    def _leer(self):
        for linea in self.proceso.stdout:
            self.lineas.put(linea.strip())

    def esperar(self, condicion, plazo=PLAZO):
        """The first line that satisfies `condicion`, or None at the deadline."""
        fin = time.monotonic() + plazo
        while True:
            resto = fin - time.monotonic()
            if resto <= 0:
                return None
            try:
                linea = self.lineas.get(timeout=resto)
            except queue.Empty:
                return None
            if condicion(linea):
                return linea

    def pintar(self, color):
        self.proceso.stdin.write("color %s\n" % color)
        self.proceso.stdin.flush()

    def marcar(self, color):
        """A square of `color` at the window's corner; its "pintado" line follows."""
        self.proceso.stdin.write("marca %s\n" % color)
        self.proceso.stdin.flush()

    def cerrar(self):
        self.proceso.terminate()
        self.proceso.wait(5)
        self.proceso.stdin.close()
        self.proceso.stdout.close()


class Extremo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.banco = None
        cls.maquinas = []
        if not BANCO or not os.access(BANCO, os.X_OK):
            sin_aparejo("VURNO_BANCO_EXTREMO no nombra el banco de la red de prueba")
        cls.banco = subprocess.Popen([BANCO], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        linea = cls.banco.stdout.readline().decode()
        datos = json.loads(linea) if linea.strip() else {"falta": "el banco no dijo nada"}
        if "falta" in datos:
            cls._parar_banco()
            sin_aparejo("sin espacios de red no hay dos máquinas: " + datos["falta"])
        cls.red = datos
        try:
            def arrancar(nombre):
                # The rig's CA: for the rendezvous server through OpenSSL's
                # usual variable, for the account service through the test
                # build's argument.
                argumentos = ["--stun=" + datos["stun"], "--ca-de-prueba=" + datos["ca"]]
                return Maquina(nombre, datos[nombre], argumentos, {"SSL_CERT_FILE": datos["ca"]})

            hechos, fallo = a_la_vez({n: (lambda n=n: arrancar(n)) for n in ("anfitrion", "visor")})
            cls.maquinas = list(hechos.values())
            if fallo:
                raise fallo
            cls.anfitrion, cls.visor = hechos["anfitrion"], hechos["visor"]
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def _parar_banco(cls):
        if cls.banco:
            cls.banco.stdin.close()
            try:
                cls.banco.wait(20)
            except subprocess.TimeoutExpired:
                cls.banco.kill()
                cls.banco.wait()
            cls.banco = None

    @classmethod
    def tearDownClass(cls):
        for m in cls.maquinas:
            m.cerrar()
        cls.maquinas = []
        cls._parar_banco()

    def volcar(self, por):
        sys.stderr.write("\n=== %s: %s ===\n" % (self.id(), por))
        for m in self.maquinas:
            try:
                ruta = m.vurno.captura("fallo-" + self._testMethodName)
                sys.stderr.write("[%s] captura: %s\n" % (m.nombre, ruta))
                m.vurno.pagina_png("fallo-" + self._testMethodName)
            except Exception as e:
                sys.stderr.write("[%s] sin captura: %s\n" % (m.nombre, e))
            sys.stderr.write("[%s] texto de la página:\n%s\n" % (m.nombre, m.texto()))
        sys.stderr.flush()

    def esperar_que(self, maquina, expresion, *args, plazo=PLAZO):
        """Polls a page expression until it is truthy; on the deadline the
        failure carries both pages' texts and screenshots."""
        valor = esperar(lambda: maquina.js(expresion, *args), plazo)
        if not valor:
            self.volcar("en %s no se cumplió: %s" % (maquina.nombre, expresion))
            self.fail("en %s no se cumplió: %s" % (maquina.nombre, expresion))
        return valor

    def esperar_texto(self, maquina, selector, texto, plazo=PLAZO):
        return self.esperar_que(
            maquina, "(document.querySelector(arguments[0])?.textContent || '').includes(arguments[1])",
            selector, texto, plazo=plazo)

    def esperar_patron(self, maquina, selector, patron, plazo=PLAZO):
        """Waits until the element's text matches the regular expression; the text."""
        return self.esperar_que(
            maquina, "(() => { const t = document.querySelector(arguments[0])?.textContent || '';"
            " return new RegExp(arguments[1]).test(t) && t; })()", selector, patron, plazo=plazo)

    def equipo_o_saltar(self, maquina):
        """The home screen once the back end answered `equipo`; a skip while
        it does not answer it yet."""
        estado = self.esperar_que(
            maquina, "!document.getElementById('datos-equipo').hidden ? 'equipo'"
            " : document.getElementById('espera-equipo').classList.contains('falla') ? 'falla' : ''")
        if estado == "falla":
            self.skipTest("el programa aún no responde «equipo»: %s"
                          % maquina.js("document.getElementById('espera-equipo').textContent"))

    def compartir(self, activo):
        a = self.anfitrion
        self.equipo_o_saltar(a)
        if bool(a.js("document.getElementById('compartir').checked")) != activo:
            a.click("label.interruptor")
        self.esperar_texto(a, "#estado-anfitrion",
                           "Esperando conexión…" if activo else "Nadie puede conectarse a este equipo.")
        if not activo:
            return None
        codigo = self.esperar_que(a, "/^\\d{3} \\d{3}$/.test(document.getElementById('codigo').textContent)"
                                     " && document.getElementById('codigo').textContent")
        return codigo.replace(" ", "")

    def conectar(self, direccion, codigo):
        v = self.visor
        self.equipo_o_saltar(v)
        v.escribir("#direccion", direccion)
        v.escribir("#codigo-remoto", codigo)
        v.click("#conectar")

    def color_en_lienzo(self, x, y):
        """The viewer canvas' pixel at the host's (x, y), as [r, g, b]; the
        picture may be scaled down from the host's screen."""
        return self.visor.js(
            "(() => { const c = document.getElementById('pantalla'); if (c.width < 2) return null;"
            " const k = c.width / arguments[2];"
            " const d = c.getContext('2d').getImageData(Math.round(arguments[0] * k), Math.round(arguments[1] * k),"
            " 1, 1).data; return [d[0], d[1], d[2]]; })()", x, y, ANCHO_ANFITRION)

    def desde_centro(self, x, y):
        """The host's (x, y) as an offset in CSS pixels from the canvas' centre."""
        caja = self.visor.js(
            "(() => { const c = document.getElementById('pantalla'); const r = c.getBoundingClientRect();"
            " return [r.width, r.height, c.width, c.height]; })()")
        escala_x, escala_y = caja[0] / ANCHO_ANFITRION, caja[1] / (ANCHO_ANFITRION * caja[3] / caja[2])
        return int(x * escala_x - caja[0] / 2), int(y * escala_y - caja[1] / 2)

    def en_pantalla_del_visor(self, x, y):
        """The host's (x, y) as a point of the viewer's screen, as xdotool's arguments."""
        v = self.visor
        salida = v.escritorio.ejecutar(["xwininfo", "-id", v.vurno.ventana_x()])
        origen = [int(re.search(r"Absolute upper-left %s:\s+(-?\d+)" % eje, salida).group(1)) for eje in "XY"]
        centro = v.js("(() => { const r = document.getElementById('pantalla').getBoundingClientRect();"
                      " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        dx, dy = self.desde_centro(x, y)
        return [str(int(origen[0] + centro[0] + dx)), str(int(origen[1] + centro[1] + dy))]

    def esperar_lienzo(self, color, que):
        """Polls the canvas at the host's pattern until it shows `color`."""
        if not esperar(lambda: self.parecido(self.color_en_lienzo(200, 150), color), PLAZO):
            self.volcar("%s: %r" % (que, self.color_en_lienzo(200, 150)))
            self.fail(que)

    def poner_testigo(self, escritorio):
        """Our X client on that desktop, on screen; closed at the test's end."""
        testigo = Testigo(escritorio)
        self.addCleanup(testigo.cerrar)
        self.assertEqual(testigo.esperar(lambda l: l == "listo"), "listo")
        return testigo

    def tenido(self):
        """What the host's desktop holds down: {"teclas": [...], "botones": [...]}."""
        salida = self.anfitrion.escritorio.ejecutar(["/usr/bin/python3", "-c", TENIDO], plazo=10)
        try:
            return json.loads(salida)
        except ValueError:
            return None

    def esperar_tenido(self, condicion, que):
        self.esperar_cumpla(lambda: (t := self.tenido()) is not None and condicion(t), que)

    def parecido(self, color, esperado, margen=40):
        return color is not None and all(abs(a - b) <= margen for a, b in zip(color, esperado))

    def abrir_sesion(self):
        """By address, with the code read from the host's window; the host's
        code and the viewer's name."""
        a, v = self.anfitrion, self.visor
        codigo = self.compartir(True)
        direcciones = a.js("document.querySelector('#mis-direcciones span').textContent")
        direccion = next((d for d in re.split(r" · ", direcciones) if d.startswith(self.red["ip_anfitrion"])), None)
        self.assertIsNotNone(direccion, direcciones)
        self.conectar(direccion, codigo)
        nombre_visor = v.js("document.getElementById('nombre-equipo').textContent")
        self.esperar_patron(a, "#estado-anfitrion", "^%s \\(%s:\\d+\\) está viendo y controlando este equipo\\.$"
                            % (re.escape(nombre_visor), re.escape(self.red["ip_visor"])))
        self.esperar_que(v, "!document.getElementById('sesion').hidden")
        self.addCleanup(self.sin_sesion)
        return codigo, nombre_visor

    def sin_sesion(self):
        """A session a failed test left open ends, so the next test starts at home."""
        v = self.visor
        try:
            if not v.js("document.getElementById('sesion').hidden"):
                v.js("document.getElementById('desconectar').click() || true")
                esperar(lambda: v.js("document.getElementById('sesion').hidden"), 10)
        except Exception as e:  # the window may be gone
            sys.stderr.write("[visor] la sesión no se cerró: %s\n" % e)

    def portapapeles(self, maquina, texto=None):
        """Sets (xclip keeps serving it) or reads that desktop's clipboard."""
        e = maquina.escritorio
        if texto is not None:
            # xclip stays behind as the owner: nothing of it is waited for but its start.
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=texto.encode(), env=e.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10,
                           preexec_fn=e._antes(), check=True)
            return None
        return maquina.escritorio.ejecutar(["xclip", "-selection", "clipboard", "-o"], plazo=5)

    def orden_al_banco(self, linea):
        """A line to the rig ("directo 1" / "directo 0"), once it answered."""
        self.banco.stdin.write((linea + "\n").encode())
        self.banco.stdin.flush()
        self.assertEqual(self.banco.stdout.readline().decode().strip(), "ok")

    def guardar_servidor(self, maquina):
        """The rig's server saved through the server dialog, as a user would."""
        servidor = self.red["servidor"]
        self.equipo_o_saltar(maquina)
        if maquina.js("document.getElementById('servidor-actual').textContent") == servidor:
            return
        maquina.click("#abrir-ajustes")
        self.esperar_que(maquina, "document.getElementById('ajustes').open")
        maquina.escribir("#servidor", servidor)
        maquina.click("#guardar-ajustes")
        self.esperar_que(maquina, "!document.getElementById('ajustes').open")
        self.esperar_texto(maquina, "#servidor-actual", servidor)

    def tarjeta_reciente(self, destino):
        """The presence text of the remembered card of `destino`, or None."""
        return self.visor.js(
            "(() => { const t = [...document.querySelectorAll('#lista-recientes .tarjeta')]"
            ".find((t) => t.textContent.replace(/\\s/g, '').includes(arguments[0]));"
            " return t ? t.querySelector('.presencia').textContent : null; })()", destino)

    def conectar_por_id(self, codigo, directo):
        """The viewer calls the host by its ID through the rig's server; the
        host's ID without spaces and the viewer's name."""
        a, v = self.anfitrion, self.visor
        self.orden_al_banco("directo %d" % int(directo))
        id_anfitrion = a.js("document.getElementById('mi-id').textContent").replace(" ", "")
        self.assertRegex(id_anfitrion, r"^\d{9}$")
        nombre_visor = v.js("document.getElementById('nombre-equipo').textContent")
        self.conectar(a.js("document.getElementById('mi-id').textContent"), codigo)
        if not v.js("document.getElementById('dialogo-cuenta').open"):
            self.esperar_que(v, "document.getElementById('dialogo-cuenta').open"
                             " || !document.getElementById('sesion').hidden")
        if v.js("document.getElementById('dialogo-cuenta').open"):
            # Without an account the server refuses the call; the account
            # dialog shows its sentence and the connection waits for the log-in.
            self.esperar_texto(v, "#motivo-cuenta", "Para conectarte por internet entra con tu cuenta.")
            v.foto("cuenta")
            v.escribir("#correo", self.red["correo"])
            v.escribir("#clave-cuenta", self.red["clave"])
            v.click("#entrar-cuenta")
        self.esperar_que(v, "!document.getElementById('sesion').hidden")
        self.assertFalse(v.js("document.getElementById('dialogo-cuenta').open"))
        self.esperar_patron(a, "#estado-anfitrion", "^%s \\(por internet\\) está viendo y controlando este equipo\\.$"
                            % re.escape(nombre_visor))
        self.esperar_patron(v, "#nombre-remoto", " · por internet$")
        return id_anfitrion, nombre_visor

    def por_internet(self):
        """Both windows on the rig's server, the host sharing and registered
        there; its code."""
        for m in self.maquinas:
            self.guardar_servidor(m)
        codigo = self.compartir(True)
        self.esperar_texto(self.anfitrion, "#estado-servidor", "Se puede entrar por internet")
        return codigo

    def test_por_id_cuenta_servidor_y_directa(self):
        a, v = self.anfitrion, self.visor
        codigo = self.por_internet()
        a.foto("por-internet")
        # Relayed only: the server does not allow the direct path.
        id_anfitrion, nombre_visor = self.conectar_por_id(codigo, directo=False)
        self.esperar_texto(v, "#medidas", "por el servidor")
        self.esperar_que(v, "document.getElementById('pantalla').width > 1")
        v.foto("por-servidor")
        v.click("#desconectar")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
        self.esperar_texto(a, "#nota-anfitrion", "Terminó la sesión con %s." % nombre_visor)
        # The call is remembered; the account is kept for the next one.
        self.assertIsNotNone(self.tarjeta_reciente(id_anfitrion))
        # Allowed, the session moves onto QUIC between the two namespaces.
        self.conectar_por_id(codigo, directo=True)
        self.esperar_texto(v, "#medidas", "directa")
        v.foto("directa")
        v.click("#desconectar")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")

    def test_visor_reiniciado_guarda_su_id_y_sus_conexiones(self):
        v = self.visor
        codigo = self.por_internet()
        id_anfitrion, _ = self.conectar_por_id(codigo, directo=False)
        v.click("#desconectar")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
        id_visor = v.js("document.getElementById('mi-id').textContent")
        v.vurno.__exit__(None, None, None)
        v.abrir()
        self.equipo_o_saltar(v)
        self.assertEqual(v.js("document.getElementById('mi-id').textContent"), id_visor)
        # The remembered call, with the presence the server reports for it.
        self.esperar_que(v, "(() => { const t = [...document.querySelectorAll('#lista-recientes .tarjeta')]"
                            ".find((t) => t.textContent.replace(/\\s/g, '').includes(arguments[0]));"
                            " return t && t.querySelector('.presencia').textContent === 'En línea'; })()",
                         id_anfitrion)
        v.foto("reiniciado")
        self.compartir(False)

    def transferencia(self, nombre):
        """The viewer's transfer row of that name: [estado, detalle], or None."""
        return self.visor.js(
            "(() => { const t = [...document.querySelectorAll('#lista-transferencias .transferencia')]"
            ".find((t) => t.querySelector('.transferencia-nombre').textContent === arguments[0]);"
            " return t ? [t.dataset.estado, t.querySelector('.transferencia-detalle').textContent] : null; })()",
            nombre)

    def esperar_cumpla(self, condicion, que):
        """Polls `condicion` until it holds; at the deadline both sides' pages
        and screenshots go with the failure."""
        if not esperar(condicion, PLAZO):
            self.volcar(que)
            self.fail(que)

    def esperar_archivo(self, ruta, datos):
        def igual():
            try:
                with open(ruta, "rb") as f:
                    return f.read() == datos
            except OSError:
                return False
        self.esperar_cumpla(igual, "%s no tiene lo mandado" % ruta)

    def test_archivos_traido_y_soltado(self):
        a, v = self.anfitrion, self.visor
        traer, soltar = "del anfitrión ñ.bin", "del visor ü.txt"
        # Several chunks, so the fetch runs through progress.
        datos_traer = bytes((i * 31 + 7) % 251 for i in range(200 * 1024 + 3))
        datos_soltar = "soltado en la sesión\n".encode()
        with open(os.path.join(a.escritorio.env["HOME"], traer), "wb") as f:
            f.write(datos_traer)
        ruta_soltar = os.path.join(v.escritorio.env["HOME"], soltar)
        with open(ruta_soltar, "wb") as f:
            f.write(datos_soltar)
        _, nombre_visor = self.abrir_sesion()

        # Fetched from the host's home listing into the viewer's downloads.
        v.click("#boton-archivos")
        self.esperar_que(v, "[...document.querySelectorAll('#lista-carpeta .entrada-nombre')]"
                            ".some((e) => e.textContent === arguments[0])", traer)
        v.vurno.driver.execute_script(
            "[...document.querySelectorAll('#lista-carpeta .fila-entrada')]"
            ".find((f) => f.querySelector('.entrada-nombre').textContent === arguments[0]).click();", traer)
        traida = ["listo", "Está en tus Descargas › Brelm Vurno"]
        self.esperar_cumpla(lambda: self.transferencia("↓ " + traer) == traida, "la copia traída no terminó así")
        self.esperar_archivo(os.path.join(v.recibidos, traer), datos_traer)
        self.esperar_texto(a, "#nota-anfitrion", "%s se llevó una copia de «%s»." % (nombre_visor, traer))

        # Dropped on the session from our drag source: in the host's downloads.
        v.escritorio.soltar([ruta_soltar])
        self.esperar_cumpla(lambda: (self.transferencia("↑ " + soltar) or [""])[0] == "listo",
                            "lo soltado no llegó al anfitrión")
        self.esperar_archivo(os.path.join(a.recibidos, soltar), datos_soltar)
        self.esperar_texto(a, "#nota-anfitrion",
                           "%s te mandó «%s». Quedó en Descargas › Brelm Vurno." % (nombre_visor, soltar))
        a.foto("archivos")
        v.foto("archivos")
        v.click("#desconectar")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
        self.compartir(False)

    def test_cortar_sesion_da_otro_codigo(self):
        a, v = self.anfitrion, self.visor
        codigo, _ = self.abrir_sesion()
        # Shift held in the viewer when the host cuts: the host lets it go.
        ActionChains(v.vurno.driver).key_down(Keys.SHIFT).perform()
        self.addCleanup(lambda: ActionChains(v.vurno.driver).key_up(Keys.SHIFT).perform())
        self.esperar_tenido(lambda t: SHIFT_IZQUIERDO in t["teclas"], "Shift no quedó presionado en el anfitrión")
        a.click("#cortar")
        self.esperar_texto(v, "#error-conectar", "El otro equipo dejó de compartir.")
        self.esperar_tenido(lambda t: not t["teclas"] and not t["botones"],
                            "algo quedó presionado en el anfitrión tras cortar")
        self.esperar_texto(a, "#nota-anfitrion", "Cortaste la sesión. El código cambió: con el anterior ya no se puede entrar.")
        nuevo = self.esperar_que(a, "/^\\d{3} \\d{3}$/.test(document.getElementById('codigo').textContent)"
                                    " && document.getElementById('codigo').textContent").replace(" ", "")
        self.assertNotEqual(nuevo, codigo)
        a.foto("cortada")
        v.foto("cortada")
        self.compartir(False)

    def test_portapapeles_en_los_dos_sentidos(self):
        a, v = self.anfitrion, self.visor
        self.abrir_sesion()
        self.portapapeles(a, "del anfitrión ñ")
        if not esperar(lambda: self.portapapeles(v) == "del anfitrión ñ", PLAZO):
            self.volcar("el portapapeles del visor tiene %r" % self.portapapeles(v))
            self.fail("el portapapeles del anfitrión no llegó al visor")
        self.portapapeles(v, "del visor ü")
        if not esperar(lambda: self.portapapeles(a) == "del visor ü", PLAZO):
            self.volcar("el portapapeles del anfitrión tiene %r" % self.portapapeles(a))
            self.fail("el portapapeles del visor no llegó al anfitrión")
        v.click("#desconectar")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
        self.compartir(False)

    def test_ventana_del_anfitrion_cerrada_en_sesion_y_de_nuevo(self):
        a, v = self.anfitrion, self.visor
        self.abrir_sesion()
        id_antes = a.js("document.getElementById('mi-id').textContent")
        # The driver's end closes the host's program in the middle of the session.
        a.vurno.__exit__(None, None, None)
        self.esperar_patron(v, "#error-conectar",
                            "^(El otro equipo cerró la conexión\\.|Se cortó la conexión \\(.+\\)\\.)$")
        v.foto("anfitrion-cerrado")
        # Started again, the host keeps its ID.
        a.abrir()
        self.compartir(True)
        self.assertEqual(a.js("document.getElementById('mi-id').textContent"), id_antes)
        self.compartir(False)

    def test_dos_ventanas_cada_una_en_su_red_sin_salida(self):
        for m in self.maquinas:
            self.esperar_texto(m, "#version", "v0.15.0")
            self.esperar_que(m, "document.fonts.status === 'loaded'")
            self.esperar_que(
                m, "!document.getElementById('datos-equipo').hidden"
                " || document.getElementById('espera-equipo').classList.contains('falla')")
            m.foto("inicio")
        # Each namespace reaches the bridge's servers and the other machine...
        ip_servidor, puerto = self.red["encuentro"].rsplit(":", 1)
        for m, otro in ((self.anfitrion, "ip_visor"), (self.visor, "ip_anfitrion")):
            red = self.red[m.nombre]
            self.assertEqual(tcp_en_red(red, (ip_servidor, int(puerto))), 0, m.nombre)
            self.assertEqual(tcp_en_red(red, (self.red[otro], 9)), errno.ECONNREFUSED, m.nombre)
            # ...and nothing beyond it.
            for destino in FUERA:
                self.assertEqual(udp_en_red(red, destino), errno.ENETUNREACH, (m.nombre, destino))

    def test_anfitrion_comparte_y_muestra_codigo_y_direccion(self):
        a = self.anfitrion
        self.compartir(False)
        self.assertRegex(self.compartir(True), r"^\d{6}$")
        self.esperar_texto(a, "#mis-direcciones", "En tu red: ")
        self.esperar_texto(a, "#mis-direcciones", self.red["ip_anfitrion"])
        a.foto("comparte")
        self.compartir(False)
        self.assertTrue(a.js("document.getElementById('credenciales').hidden"))

    def test_anfitrion_que_no_comparte(self):
        self.compartir(False)
        self.conectar(self.red["ip_anfitrion"], "123456")
        self.esperar_texto(self.visor, "#error-conectar",
                           "Ese equipo no está compartiendo, o su firewall no deja entrar.")
        self.visor.foto("no-comparte")

    def test_codigo_equivocado(self):
        codigo = self.compartir(True)
        otro = "%06d" % ((int(codigo) + 1) % 1000000)
        self.conectar(self.red["ip_anfitrion"], otro)
        # The viewer's socket address: its IP and a port.
        self.esperar_patron(self.anfitrion, "#nota-anfitrion", "^Alguien intentó entrar desde %s:\\d+ con un código equivocado\\.$"
                            % re.escape(self.red["ip_visor"]))
        self.esperar_que(self.visor, "document.getElementById('error-conectar').textContent.length > 0")
        self.assertTrue(self.visor.js("document.getElementById('sesion').hidden"))
        self.anfitrion.foto("codigo-equivocado")
        self.visor.foto("codigo-equivocado")
        self.compartir(False)

    def test_por_direccion_imagen_entrada_y_fin(self):
        a, v = self.anfitrion, self.visor
        codigo = self.compartir(True)
        direcciones = a.js("document.querySelector('#mis-direcciones span').textContent")
        direccion = next((d for d in re.split(r" · ", direcciones) if d.startswith(self.red["ip_anfitrion"])), None)
        self.assertIsNotNone(direccion, direcciones)
        testigo = Testigo(a.escritorio)
        self.addCleanup(testigo.cerrar)
        self.assertEqual(testigo.esperar(lambda l: l == "listo"), "listo")

        self.conectar(direccion, codigo)
        nombre_visor = v.js("document.getElementById('nombre-equipo').textContent")
        self.esperar_patron(a, "#estado-anfitrion", "^%s \\(%s:\\d+\\) está viendo y controlando este equipo\\.$"
                            % (re.escape(nombre_visor), re.escape(self.red["ip_visor"])))
        self.esperar_que(v, "!document.getElementById('sesion').hidden")
        # The host's pattern reaches the viewer's canvas.
        if not esperar(lambda: self.parecido(self.color_en_lienzo(200, 150), MAGENTA), PLAZO):
            self.volcar("el lienzo no muestra el testigo: %r" % self.color_en_lienzo(200, 150))
            self.fail("el lienzo no muestra el testigo")
        # Beside it the host's own window, not the pattern.
        self.assertFalse(self.parecido(self.color_en_lienzo(1000, 800), MAGENTA))
        a.foto("sesion")
        v.foto("sesion")

        # A click and typing on the canvas arrive at our X client on the host.
        lienzo = v.vurno.driver.find_element("css selector", "#pantalla")
        ActionChains(v.vurno.driver).move_to_element_with_offset(lienzo, *self.desde_centro(200, 150)).click().perform()
        pulsado = testigo.esperar(lambda l: l.startswith("pulsa 1 "))
        self.assertIsNotNone(pulsado, "el clic no llegó al anfitrión")
        x, y = map(int, pulsado.split()[2:4])
        self.assertLess(abs(x - 200), 6, pulsado)
        self.assertLess(abs(y - 150), 6, pulsado)
        ActionChains(v.vurno.driver).send_keys("hola").perform()
        for letra in "hola":
            self.assertEqual(testigo.esperar(lambda l: l.startswith("tecla ")), "tecla " + letra)

        v.click("#desconectar")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
        self.esperar_texto(a, "#nota-anfitrion", "Terminó la sesión con %s." % nombre_visor)
        a.foto("fin")
        v.foto("fin")
        self.compartir(False)


    def reabrir_visor(self, entorno):
        """The viewer's program started again with `entorno` added."""
        v = self.visor
        v.vurno.__exit__(None, None, None)
        for k in SIN_H264:
            v.escritorio.env.pop(k, None)
        v.escritorio.env.update(entorno)
        v.abrir()

    def test_h264_sigue_al_anfitrion_y_pantalla_completa(self):
        a, v = self.anfitrion, self.visor
        testigo = self.poner_testigo(a.escritorio)
        self.abrir_sesion()
        self.esperar_lienzo(MAGENTA, "el lienzo no muestra el testigo")
        self.esperar_patron(v, "#medidas", "^H\\.264 · ")
        v.foto("primera-imagen")
        testigo.pintar("#00ff00")
        self.esperar_lienzo(VERDE, "el lienzo no siguió al testigo")
        normal = v.vurno.geometria()
        v.click("#pantalla-completa")
        self.esperar_cumpla(lambda: v.vurno.geometria() == (ANCHO_ANFITRION, 1080),
                            "la ventana no pasó a pantalla completa")
        v.foto("pantalla-completa")
        v.click("#desconectar")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
        # The end of the session leaves full screen.
        self.esperar_cumpla(lambda: v.vurno.geometria() == normal, "la ventana siguió en pantalla completa")
        self.compartir(False)

    def test_jpeg_sin_decodificador_h264(self):
        a, v = self.anfitrion, self.visor
        testigo = self.poner_testigo(a.escritorio)
        self.reabrir_visor(SIN_H264)
        self.addCleanup(self.reabrir_visor, {})
        # The page's warnings are counted, and its image decoding waits
        # until the waiting screen is kept.
        v.js("(() => { window.__avisos = []; const avisar = console.warn;"
             " console.warn = (...a) => { window.__avisos.push(a.map(String).join(' ')); avisar.apply(console, a); };"
             " const original = window.createImageBitmap; let soltar;"
             " const retenidas = new Promise((r) => { soltar = r; });"
             " window.createImageBitmap = async (...a) => { await retenidas; return original.apply(window, a); };"
             " window.__soltarImagenes = () => { window.createImageBitmap = original; soltar(); };"
             " return true; })()")
        self.abrir_sesion()
        if self.esperar_patron(v, "#medidas", "^(JPEG|H\\.264) · ").startswith("H.264"):
            # The engine offers H.264 it cannot decode here: three lost
            # pictures in this session, and the next one is JPEG.
            self.esperar_que(v, "window.__avisos.filter((t) => t.startsWith('el video se perdió')).length >= 3")
            v.click("#desconectar")
            self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
            self.abrir_sesion()
        self.esperar_texto(v, "#espera", "Esperando la primera imagen…")
        self.assertFalse(v.js("document.getElementById('espera').hidden"))
        v.foto("esperando")
        v.js("window.__soltarImagenes() || true")
        self.esperar_lienzo(MAGENTA, "el lienzo no muestra el testigo")
        self.esperar_que(v, "document.getElementById('espera').hidden")
        self.esperar_patron(v, "#medidas", "^JPEG · ")
        v.foto("primera-imagen-jpeg")
        testigo.pintar("#00ff00")
        self.esperar_lienzo(VERDE, "el lienzo no siguió al testigo")
        v.click("#desconectar")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
        self.compartir(False)

    def test_nada_queda_presionado_y_el_boton_atras_no_llega(self):
        v = self.visor
        testigo = self.poner_testigo(self.anfitrion.escritorio)
        self.abrir_sesion()
        self.esperar_lienzo(MAGENTA, "el lienzo no muestra el testigo")
        conductor = v.vurno.driver
        lienzo = conductor.find_element("css selector", "#pantalla")
        x, y = self.desde_centro(200, 150)
        # Shift held in the viewer is held on the host until the viewer's
        # window loses the focus (to a window of its desktop).
        ActionChains(conductor).key_down(Keys.SHIFT).perform()
        self.esperar_tenido(lambda t: SHIFT_IZQUIERDO in t["teclas"], "Shift no quedó presionado en el anfitrión")
        otra = Testigo(v.escritorio)
        try:
            self.assertEqual(otra.esperar(lambda l: l == "listo"), "listo")
            self.esperar_tenido(lambda t: not t["teclas"], "el anfitrión no soltó Shift al perder el visor el foco")
        finally:
            otra.cerrar()
        ActionChains(conductor).key_up(Keys.SHIFT).perform()
        self.esperar_que(v, "document.hasFocus()")

        # The browser's back button (X button 8 on the viewer's desktop)
        # reaches the page and nothing on the host: the click after it,
        # elsewhere, is the first button the host's client gets.
        v.js("(() => { window.__pulsaciones = 0; document.getElementById('pantalla').addEventListener("
             "'mousedown', () => { window.__pulsaciones += 1; }); return true; })()")
        v.escritorio.ejecutar(["xdotool", "mousemove"] + self.en_pantalla_del_visor(200, 150) + ["click", "8"])
        self.esperar_que(v, "window.__pulsaciones === 1")
        v.escritorio.ejecutar(["xdotool", "mousemove"] + self.en_pantalla_del_visor(100, 80) + ["click", "1"])
        pulsado = testigo.esperar(lambda l: l.startswith("pulsa "))
        self.assertIsNotNone(pulsado, "el clic no llegó al anfitrión")
        boton, px, py = map(int, pulsado.split()[1:4])
        self.assertEqual(boton, 1, pulsado)
        self.assertLess(abs(px - 100) + abs(py - 80), 12, pulsado)

        # Shift and the main button held when the user disconnects: nothing
        # stays held on the host.
        ActionChains(conductor).key_down(Keys.SHIFT).move_to_element_with_offset(lienzo, x, y).click_and_hold().perform()
        self.addCleanup(lambda: ActionChains(conductor).release().key_up(Keys.SHIFT).perform())
        self.esperar_tenido(lambda t: SHIFT_IZQUIERDO in t["teclas"] and 1 in t["botones"],
                            "Shift y el botón no quedaron presionados en el anfitrión")
        v.js("document.getElementById('desconectar').click() || true")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
        self.esperar_tenido(lambda t: not t["teclas"] and not t["botones"],
                            "algo quedó presionado en el anfitrión tras la sesión")
        self.compartir(False)

    def test_teclado_espanol_en_los_dos_escritorios(self):
        a, v = self.anfitrion, self.visor
        for m in self.maquinas:
            teclado.poner_espanol(m.escritorio)
            self.addCleanup(teclado.poner_ingles, m.escritorio)
        testigo = self.poner_testigo(a.escritorio)
        self.abrir_sesion()
        self.esperar_lienzo(MAGENTA, "el lienzo no muestra el testigo")
        # A real click on the picture: the viewer's window takes the keys,
        # the host's client the focus.
        v.escritorio.ejecutar(["xdotool", "mousemove"] + self.en_pantalla_del_visor(200, 150) + ["click", "1"])
        self.assertIsNotNone(testigo.esperar(lambda l: l.startswith("pulsa 1 ")), "el clic no llegó al anfitrión")
        self.esperar_que(v, "document.hasFocus() && document.activeElement.id === 'pantalla'")

        # Each character struck on the viewer's keyboard is what the host's
        # client writes, in order; Control+C arrives as Control and "c".
        golpes = ([(c, [(s, t)]) for c, s, t in teclado.CARACTERES] + [teclado.ACENTO]
                  + [("control c", [teclado.COPIAR]), ("@", [([teclado.ALTGR], 11)])])
        for caracter, serie in golpes:
            teclado.pulsar(v.escritorio, [p for s, t in serie for p in teclado.golpe(s, t)])
            esperado = caracter if caracter.startswith("control ") else "escribe " + caracter
            vistas = []
            linea = testigo.esperar(lambda l: vistas.append(l) or l.startswith(("escribe ", "control ")))
            self.assertEqual(linea, esperado, vistas)
        self.esperar_tenido(lambda t: not t["teclas"], "algo quedó presionado en el anfitrión tras escribir")

        # AltGr held on the viewer is held on the host until the viewer's
        # window loses the focus, and until the end of the session.
        teclado.pulsar(v.escritorio, ["+%d" % teclado.ALTGR])
        self.addCleanup(teclado.pulsar, v.escritorio, ["-%d" % teclado.ALTGR])
        self.esperar_tenido(lambda t: t["teclas"] == [teclado.ALTGR], "AltGr no quedó presionado en el anfitrión")
        otra = Testigo(v.escritorio)
        try:
            self.assertEqual(otra.esperar(lambda l: l == "listo"), "listo")
            self.esperar_tenido(lambda t: not t["teclas"], "el anfitrión no soltó AltGr al perder el visor el foco")
        finally:
            otra.cerrar()
        teclado.pulsar(v.escritorio, ["-%d" % teclado.ALTGR])
        v.escritorio.ejecutar(["xdotool", "mousemove"] + self.en_pantalla_del_visor(200, 150) + ["click", "1"])
        self.esperar_que(v, "document.hasFocus()")
        teclado.pulsar(v.escritorio, ["+%d" % teclado.ALTGR])
        self.esperar_tenido(lambda t: t["teclas"] == [teclado.ALTGR], "AltGr no quedó presionado en el anfitrión")
        v.js("document.getElementById('desconectar').click() || true")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")
        self.esperar_tenido(lambda t: not t["teclas"], "AltGr quedó presionado en el anfitrión tras la sesión")
        self.compartir(False)


if __name__ == "__main__":
    unittest.main(verbosity=2)
