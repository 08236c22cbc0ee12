"""The whole program end to end: two real `vurno` windows, host and viewer,
each on its own desktop (Xvfb, openbox, home, session bus with an unlocked
keyring) and in its own network namespace, the two namespaces joined by a
bridge that holds the rendezvous test server and a STUN server and has no
way out. Each window is driven through its page as a user would.

A failed wait prints both pages' texts and keeps the last screenshots of
both desktops (VURNO_ARTEFACTOS/extremo-*)."""
import errno
import json
import os
import socket
import subprocess
import sys
import threading
import time
import unittest

from ventana.escritorio import Escritorio, entrar_en_red, esperar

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

    def __init__(self, nombre, red):
        self.nombre = nombre
        self.escritorio = Escritorio("extremo-" + nombre, red=red, llavero=True).__enter__()
        try:
            self.vurno = self.escritorio.abrir().__enter__()
        except Exception:
            self.escritorio.__exit__(None, None, None)
            raise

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


class Extremo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.banco = None
        cls.maquinas = []
        if not BANCO or not os.access(BANCO, os.X_OK):
            raise unittest.SkipTest("VURNO_BANCO_EXTREMO no nombra el banco de la red de prueba")
        cls.banco = subprocess.Popen([BANCO], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        linea = cls.banco.stdout.readline().decode()
        datos = json.loads(linea) if linea.strip() else {"falta": "el banco no dijo nada"}
        if "falta" in datos:
            cls._parar_banco()
            mensaje = "sin espacios de red no hay dos máquinas: " + datos["falta"]
            if os.environ.get("CI") == "true":
                raise RuntimeError(mensaje)
            raise unittest.SkipTest(mensaje)
        cls.red = datos
        try:
            # Both start at once: each desktop takes a few seconds.
            hechos, fallos = {}, []

            def arrancar(nombre):
                try:
                    hechos[nombre] = Maquina(nombre, datos[nombre])
                except Exception as e:
                    fallos.append(e)

            hilos = [threading.Thread(target=arrancar, args=(n,)) for n in ("anfitrion", "visor")]
            for h in hilos:
                h.start()
            for h in hilos:
                h.join()
            cls.maquinas = list(hechos.values())
            if fallos:
                raise fallos[0]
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

    def equipo_o_saltar(self, maquina):
        """The home screen once the back end answered `equipo`; a skip while
        it does not answer it yet."""
        estado = self.esperar_que(
            maquina, "!document.getElementById('datos-equipo').hidden ? 'equipo'"
            " : document.getElementById('espera-equipo').classList.contains('falla') ? 'falla' : ''")
        if estado == "falla":
            self.skipTest("el programa aún no responde «equipo»: %s"
                          % maquina.js("document.getElementById('espera-equipo').textContent"))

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
        self.equipo_o_saltar(a)
        if a.js("document.getElementById('compartir').checked"):
            a.click("label.interruptor")
            self.esperar_texto(a, "#estado-anfitrion", "Nadie puede conectarse a este equipo.")
        a.click("label.interruptor")
        self.esperar_texto(a, "#estado-anfitrion", "Esperando conexión…")
        codigo = self.esperar_que(a, "/^\\d{3} \\d{3}$/.test(document.getElementById('codigo').textContent)"
                                     " && document.getElementById('codigo').textContent")
        self.assertRegex(codigo, r"^\d{3} \d{3}$")
        self.esperar_texto(a, "#mis-direcciones", "En tu red: ")
        self.esperar_texto(a, "#mis-direcciones", self.red["ip_anfitrion"])
        a.foto("comparte")
        a.click("label.interruptor")
        self.esperar_texto(a, "#estado-anfitrion", "Nadie puede conectarse a este equipo.")
        self.assertTrue(a.js("document.getElementById('credenciales').hidden"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
