"""The real window under test: a private desktop (Xvfb, openbox, a session
bus that knows no services, a fresh home) and the `vurno` program driven
through WebKitWebDriver. Shared by every test of the window and the page.

    with Escritorio("nombre") as e:
        with e.abrir() as v:          # the program, its window on the page
            v.invocar("equipo")       # a command, as the page calls it
            v.captura("inicio")       # the whole screen, kept as artifact

Escritorio("nombre", red="ns", llavero=True) puts every process of that
desktop in the network namespace "ns" (made by the test), and its bus is a
`dbus-run-session` holding an unlocked gnome-keyring.
"""
import ctypes
import os
import signal
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

PROGRAMA = os.environ.get("VURNO_PROGRAMA", "")
ARTEFACTOS = os.environ.get("VURNO_ARTEFACTOS", os.path.join(tempfile.gettempdir(), "vurno-artefactos"))
PAGINA = os.environ.get("VURNO_PAGINA_CONSTRUIDA", "")
CONDUCTOR = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
PLAZO = 30.0

# A dbus-daemon configuration with no service files: nothing answers on the
# test's bus unless the test starts it.
BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def aviso(texto):
    sys.stderr.write("[escritorio] %s\n" % texto)
    sys.stderr.flush()


def puerto_libre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def matar(proceso, senal, grupo=False):
    """Sends a signal to a process, or to its whole group when it leads one."""
    try:
        if grupo:
            os.killpg(proceso.pid, senal)
        else:
            proceso.send_signal(senal)
    except ProcessLookupError:
        pass


def esperar(condicion, plazo=PLAZO, paso=0.05):
    fin = time.monotonic() + plazo
    while time.monotonic() < fin:
        r = condicion()
        if r:
            return r
        time.sleep(paso)
    return condicion()


def _vivo(pid):
    """Whether a process still runs: one gone, or a zombie waiting for its
    parent, holds nothing any more."""
    try:
        with open("/proc/%s/stat" % pid, "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except (OSError, IndexError):
        return False


CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL("libc.so.6", use_errno=True)


def entrar_en_red(red):
    """Moves the calling thread (or a child before exec) into the namespace `red`."""
    fd = os.open("/run/netns/" + red, os.O_RDONLY | os.O_CLOEXEC)
    try:
        if _libc.setns(fd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns " + red)
    finally:
        os.close(fd)


def conectar_en_red(red, puerto, plazo=0.5):
    """A TCP connection to 127.0.0.1:puerto inside `red` (a socket keeps the
    namespace it was made in, whatever thread uses it later)."""
    resultado = []

    def hacer():
        try:
            entrar_en_red(red)
            resultado.append(socket.create_connection(("127.0.0.1", puerto), plazo))
        except OSError as e:
            resultado.append(e)

    hilo = threading.Thread(target=hacer)
    hilo.start()
    hilo.join()
    if isinstance(resultado[0], OSError):
        raise resultado[0]
    return resultado[0]


def a_la_vez(fabricas):
    """Runs each function of `fabricas` (name -> function) on a thread of its
    own, since each desktop takes a few seconds to start: what each built,
    and the first failure or None."""
    hechos, fallos = {}, []

    def hacer(nombre, fabrica):
        try:
            hechos[nombre] = fabrica()
        except Exception as e:
            fallos.append(e)

    hilos = [threading.Thread(target=hacer, args=par) for par in fabricas.items()]
    for h in hilos:
        h.start()
    for h in hilos:
        h.join()
    return hechos, (fallos[0] if fallos else None)


def sin_aparejo(mensaje):
    """A test that cannot find its rig skips, except under CI=true, where it
    fails: CI is never green with a suite skipped."""
    if os.environ.get("CI") == "true":
        raise RuntimeError(mensaje)
    raise unittest.SkipTest(mensaje)


def red_de_prueba(nombre, para):
    """`crear_red`, or the test gives up through `sin_aparejo`."""
    falta = crear_red(nombre)
    if falta:
        sin_aparejo("sin espacio de red propio no hay %s: %s" % (para, falta))
    return nombre


def crear_red(nombre):
    """A network namespace of the test holding only loopback, up: None, or why
    it could not be made. `borrar_red` removes it."""
    r = subprocess.run(["ip", "netns", "add", nombre], capture_output=True, text=True)
    if r.returncode != 0:
        return r.stderr.strip() or "ip netns add falló"
    r = subprocess.run(["ip", "-n", nombre, "link", "set", "lo", "up"], capture_output=True, text=True)
    if r.returncode != 0:
        borrar_red(nombre)
        return r.stderr.strip() or "no se levantó lo"
    return None


def borrar_red(nombre):
    subprocess.run(["ip", "netns", "del", nombre], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Reenvio:
    """127.0.0.1:<puerto> here forwarded to 127.0.0.1:<destino> inside `red`:
    the WebDriver of a desktop in a namespace, reached from the test."""

    def __init__(self, red, destino):
        self.red, self.destino = red, destino
        self.escucha = socket.socket()
        self.escucha.bind(("127.0.0.1", 0))
        self.escucha.listen(16)
        self.puerto = self.escucha.getsockname()[1]
        threading.Thread(target=self._aceptar, daemon=True).start()

    def _aceptar(self):
        while True:
            try:
                cliente, _ = self.escucha.accept()
            except OSError:
                return
            try:
                otro = conectar_en_red(self.red, self.destino)
            except OSError:
                cliente.close()
                continue
            otro.settimeout(None)
            for a, b in ((cliente, otro), (otro, cliente)):
                threading.Thread(target=self._copiar, args=(a, b), daemon=True).start()

    @staticmethod
    def _copiar(a, b):
        try:
            while True:
                datos = a.recv(65536)
                if not datos:
                    break
                b.sendall(datos)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cerrar(self):
        self.escucha.close()


def sandbox_posible():
    """Whether WebKit's bubblewrap sandbox can start in this container."""
    bwrap = shutil.which("bwrap")
    if not bwrap:
        return False
    r = subprocess.run([bwrap, "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "true"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return r.returncode == 0


class Escritorio:
    def __init__(self, nombre, pantalla="1920x1080x24", red=None, llavero=False):
        self.nombre = nombre
        self.pantalla = pantalla
        self.red = red
        self.llavero = llavero
        self.procesos = []
        self.grupos = []
        self.carpeta = None
        self.env = None

    def __enter__(self):
        try:
            return self._preparar()
        except Exception:
            self.__exit__(None, None, None)
            raise

    def _antes(self):
        """preexec_fn of every process of this desktop."""
        if self.red:
            red = self.red
            return lambda: entrar_en_red(red)
        return None

    def _preparar(self):
        self.carpeta = tempfile.mkdtemp(prefix="vurno-escritorio-")
        self.artefactos = os.path.join(ARTEFACTOS, self.nombre)
        os.makedirs(self.artefactos, exist_ok=True)
        casa = os.path.join(self.carpeta, "casa")
        ejecucion = os.path.join(self.carpeta, "run")
        for c in (casa, ejecucion):
            os.makedirs(c, mode=0o700)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "WAYLAND_"))}
        env.update({
            "HOME": casa,
            "XDG_CONFIG_HOME": os.path.join(casa, ".config"),
            "XDG_DATA_HOME": os.path.join(casa, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(casa, ".cache"),
            "XDG_RUNTIME_DIR": ejecucion,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "LANG": env.get("LANG", "C.UTF-8"),
            # The sanitizer build of the program: GTK's own allocations at
            # exit are not ours to report.
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0",
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
        })
        if not sandbox_posible():
            aviso("este contenedor no puede arrancar el aislamiento de WebKit (bubblewrap): "
                  "las pruebas lo apagan con WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1")
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"

        lector, escritor = os.pipe()
        x = subprocess.Popen(["Xvfb", "-displayfd", str(escritor), "-screen", "0", self.pantalla,
                              "+extension", "XTEST", "-nolisten", "tcp", "-noreset"],
                             pass_fds=(escritor,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=self._antes())
        os.close(escritor)
        self.procesos.append(x)
        numero = b""
        with os.fdopen(lector, "rb") as f:
            numero = f.readline().strip()
        if not numero:
            raise RuntimeError("Xvfb no arrancó")
        env["DISPLAY"] = ":" + numero.decode()

        config = os.path.join(self.carpeta, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS % self.carpeta)
        if self.llavero:
            # The session's bus lives as long as the keyring it runs; the
            # keyring is unlocked with the password on its input.
            bus = subprocess.Popen(
                ["dbus-run-session", "--config-file=" + config, "--", "sh", "-c",
                 'echo "$DBUS_SESSION_BUS_ADDRESS"; '
                 "exec gnome-keyring-daemon --foreground --unlock --components=secrets"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                preexec_fn=self._antes(), start_new_session=True)
            # Ending dbus-run-session alone orphans its bus and keyring:
            # the whole group goes at the end.
            self.grupos.append(bus.pid)
            bus.stdin.write(b"clave\n")
            bus.stdin.close()
        else:
            bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                                   preexec_fn=self._antes())
        self.procesos.append(bus)
        direccion = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        if not direccion:
            raise RuntimeError("dbus-daemon no arrancó")
        env["DBUS_SESSION_BUS_ADDRESS"] = direccion

        self.env = env
        if self.llavero:
            pregunta = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"]
            if not esperar(lambda: "boolean true" in self.ejecutar(pregunta), 10):
                raise RuntimeError("gnome-keyring no apareció en el bus")
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, preexec_fn=self._antes())
        self.procesos.append(wm)
        # openbox owns the screen once it holds the WM selection.
        esperar(lambda: self.ejecutar(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).find("window id") >= 0, 10)
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procesos):
            grupo = p.pid in self.grupos
            if p.poll() is None or grupo:
                matar(p, signal.SIGTERM, grupo)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    matar(p, signal.SIGKILL, grupo)
                    p.wait()
        if self.carpeta:
            shutil.rmtree(self.carpeta, ignore_errors=True)
        return False

    def ejecutar(self, args, entrada=None, plazo=20):
        """An outside X client on this desktop (xwininfo, xprop, xdotool)."""
        r = subprocess.run(args, env=self.env, input=entrada, capture_output=True, text=True, timeout=plazo,
                           preexec_fn=self._antes())
        return r.stdout

    def captura(self, nombre):
        """The whole screen as a PNG artifact; its path."""
        ruta = os.path.join(self.artefactos, nombre + ".png")
        codigo = ("import sys, gi\ngi.require_version('Gdk', '3.0')\nfrom gi.repository import Gdk\n"
                  "r = Gdk.get_default_root_window()\n"
                  "p = Gdk.pixbuf_get_from_window(r, 0, 0, r.get_width(), r.get_height())\n"
                  "p.savev(sys.argv[1], 'png', [], [])\n")
        subprocess.run(["/usr/bin/python3", "-c", codigo, ruta], env=self.env, check=True, timeout=30,
                       preexec_fn=self._antes())
        return ruta

    def soltar(self, rutas, destino=(900, 500)):
        """Drags `rutas` from our XDND source (top left) onto `destino`."""
        origen = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                    "origen_arrastre.py")] + list(rutas),
                                  env=self.env, stdout=subprocess.PIPE, text=True, preexec_fn=self._antes())
        try:
            if origen.stdout.readline().strip() != "listo":
                raise AssertionError("el origen del arrastre no apareció")
            x, y = destino
            self.ejecutar(["xdotool", "mousemove", "60", "60", "mousedown", "1"])
            for paso in range(1, 11):
                self.ejecutar(["xdotool", "mousemove", str(60 + paso * (x - 60) // 10),
                               str(60 + paso * (y - 60) // 10)])
            self.ejecutar(["xdotool", "mousemove", str(x), str(y)])
            self.ejecutar(["xdotool", "mouseup", "1"])
            origen.wait(20)
        finally:
            if origen.poll() is None:
                origen.kill()
                origen.wait()
            origen.stdout.close()

    def descargas(self, recibidos="Brelm Vurno"):
        """Names "~/Descargas" as this desktop's download folder (the
        user-dirs file programs read at start); the received-files folder in it."""
        casa = self.env["HOME"]
        os.makedirs(os.path.join(casa, "Descargas"), exist_ok=True)
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Descargas"\n')
        return os.path.join(casa, "Descargas", recibidos)

    def abrir(self, argumentos=(), casa=None):
        return Vurno(self, list(argumentos))

    def abridor_propio(self):
        """A folder of the test's first on the program's PATH, where a test
        puts its own "xdg-open"; folders that hold another are left out."""
        programas = os.path.join(self.carpeta, "programas")
        os.makedirs(programas)
        resto = [d for d in self.env.get("PATH", "/usr/bin:/bin").split(os.pathsep)
                 if d and not os.path.exists(os.path.join(d, "xdg-open"))]
        self.env["PATH"] = os.pathsep.join([programas] + resto)
        return programas


class ConVentana(unittest.TestCase):
    """A test class sharing one desktop (named by `escritorio_nombre`) and one
    window of the program across its tests."""

    escritorio_nombre = None

    @classmethod
    def preparar(cls, escritorio):
        """What the class sets up on the desktop before the window opens."""

    @classmethod
    def setUpClass(cls):
        cls.escritorio = Escritorio(cls.escritorio_nombre).__enter__()
        try:
            cls.preparar(cls.escritorio)
            cls.vurno = cls.escritorio.abrir().__enter__()
        except Exception:
            cls.escritorio.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.vurno.__exit__(None, None, None)
        cls.escritorio.__exit__(None, None, None)

    def js(self, codigo, *args):
        return self.vurno.driver.execute_script(codigo, *args)


class Vurno:
    """The program started by WebKitWebDriver, with its window on the page."""

    def __init__(self, escritorio, argumentos):
        self.escritorio = escritorio
        self.argumentos = argumentos
        self.driver = None
        self.conductor = None
        self.reenvio = None

    def __enter__(self):
        if not PROGRAMA or not os.access(PROGRAMA, os.X_OK):
            raise RuntimeError("VURNO_PROGRAMA no nombra el programa de prueba")
        opciones = Options()
        opciones.binary_location = PROGRAMA
        # The driver starts the binary with the arguments it is given; this
        # one (test builds only) lets the window answer the session.
        opciones.add_argument("--automation")
        for a in self.argumentos:
            opciones.add_argument(a)
        # Any browser name: the driver starts the binary it is given.
        opciones._caps.pop("browserName", None)
        registro = open(os.path.join(self.escritorio.artefactos, "webdriver.log"), "ab")
        puerto = puerto_libre()
        self.conductor = subprocess.Popen([CONDUCTOR, "--host=127.0.0.1", "--port=%d" % puerto],
                                          env=self.escritorio.env, stdout=registro, stderr=registro,
                                          preexec_fn=self.escritorio._antes())
        registro.close()
        red = self.escritorio.red
        esperar(lambda: self._escucha(puerto, red), 10)
        if red:
            self.reenvio = Reenvio(red, puerto)
            puerto = self.reenvio.puerto
        try:
            self.driver = webdriver.Remote(command_executor="http://127.0.0.1:%d" % puerto, options=opciones)
        except Exception:
            self.__exit__(None, None, None)
            raise
        self.driver.set_script_timeout(PLAZO)
        esperar(lambda: self.driver.execute_script("return document.readyState") == "complete")
        esperar(lambda: self.driver.execute_script("return !!window.__vurno"))
        return self

    @staticmethod
    def _escucha(puerto, red=None):
        try:
            if red:
                conectar_en_red(red, puerto, 0.2).close()
            else:
                socket.create_connection(("127.0.0.1", puerto), 0.2).close()
            return True
        except OSError:
            return False

    def __exit__(self, *exc):
        try:
            if self.driver:
                self.driver.quit()
        except Exception as e:  # the program may already be gone
            aviso("quit: %s" % e)
        if self.reenvio:
            self.reenvio.cerrar()
        if not self.conductor:
            return False
        self.conductor.terminate()
        try:
            self.conductor.wait(5)
        except subprocess.TimeoutExpired:
            self.conductor.kill()
            self.conductor.wait()
        self._acabar_programa()
        return False

    def _acabar_programa(self):
        """A quit that failed (a loaded machine) leaves the program running
        under the driver: end every vurno of this desktop, so closing means
        closed."""
        # Desktops in separate namespaces may share a display number; the
        # configuration folder is each desktop's own.
        pantalla = ("XDG_CONFIG_HOME=%s" % self.escritorio.env["XDG_CONFIG_HOME"]).encode()
        muertos = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/comm" % pid, "rb") as f:
                    if f.read().strip() != b"vurno":
                        continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if pantalla not in f.read().split(b"\0"):
                        continue
                os.kill(int(pid), signal.SIGKILL)
                muertos.append(pid)
            except OSError:
                continue
        # A killed process holds its sockets (the host's port among them)
        # until it has really exited, which a loaded machine makes slow: the
        # next program of this desktop must not find them taken.
        esperar(lambda: not any(_vivo(pid) for pid in muertos), 30)

    def guion(self, cuerpo, *args):
        """Runs an async function body in the page; `hecho` is its last
        argument. Returns what it passes to `hecho`."""
        return self.driver.execute_async_script(
            "const hecho = arguments[arguments.length - 1];\n" + cuerpo, *args)

    def llamar(self, nombre, argumentos=None):
        """A command as the page calls it: ("ok", reply) or ("error", value)."""
        return self.guion(
            "window.webkit.messageHandlers.vurno.postMessage(JSON.stringify("
            "{tipo: 'comando', nombre: arguments[0], argumentos: arguments[1]}))"
            ".then((t) => { const r = JSON.parse(t); hecho('error' in r ? ['error', r.error] : ['ok', r.ok]); },"
            " (e) => hecho(['rechazo', String(e)]));",
            nombre, argumentos or {})

    def invocar(self, nombre, argumentos=None):
        forma, valor = self.llamar(nombre, argumentos)
        if forma != "ok":
            raise AssertionError("%s falló: %r" % (nombre, valor))
        return valor

    def captura(self, nombre):
        return self.escritorio.captura(nombre)

    def pagina_png(self, nombre):
        ruta = os.path.join(self.escritorio.artefactos, nombre + "-pagina.png")
        self.driver.get_screenshot_as_file(ruta)
        return ruta

    def ventana_x(self):
        """The X window id of the program's window, as xwininfo sees it."""
        salida = esperar(lambda: self.escritorio.ejecutar(["xwininfo", "-name", "Brelm Vurno"]))
        for linea in salida.splitlines():
            if "Window id:" in linea:
                return linea.split("Window id:")[1].split()[0]
        raise AssertionError("no se ve la ventana: " + salida)

    def geometria(self):
        """(ancho, alto) of the window's client area."""
        salida = self.escritorio.ejecutar(["xwininfo", "-id", self.ventana_x()])
        valores = {}
        for linea in salida.splitlines():
            if ":" in linea:
                k, _, v = linea.strip().partition(":")
                valores[k] = v.strip()
        return int(valores["Width"]), int(valores["Height"])
