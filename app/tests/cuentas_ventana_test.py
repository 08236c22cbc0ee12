"""The account and technician dialogs in the real window against our account
double (banco_cuentas, HTTPS with a CA of the test, trusted by the test
build through "--ca-de-prueba"), with the desktop's real gnome-keyring. The
window, the double and the host service that joining a company starts all
run in one network namespace of the test that holds only loopback.

What the back end makes of each service reply reaches the page: the
second-factor and terms steps, a wrong code keeping its form, replies that
come after the dialog was closed. Screenshots of every form are kept in
VURNO_ARTEFACTOS/cuentas."""
import json
import os
import subprocess
import unittest

import extremo_test
from ventana.escritorio import Escritorio, borrar_red, esperar, red_de_prueba, sin_aparejo

BANCO = os.environ.get("VURNO_BANCO_CUENTAS", "")
PLAZO = 30.0
CLAVE = "una frase larga de ana"
FACTOR = "246810"
NUEVA = "mi clave nueva, larga"
ENTRAR = ("POST", "/acceso/entrar")


class Banco:
    """The account double's process: one order per line, one answer per line."""

    def __init__(self, red):
        def antes():
            from ventana.escritorio import entrar_en_red
            entrar_en_red(red)
        self.proceso = subprocess.Popen([BANCO], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), preexec_fn=antes)
        datos = json.loads(self.proceso.stdout.readline())
        self.servidor, self.ca = datos["servidor"], datos["ca"]

    def __call__(self, op, **campos):
        self.proceso.stdin.write(json.dumps(dict(campos, op=op)) + "\n")
        self.proceso.stdin.flush()
        r = json.loads(self.proceso.stdout.readline())
        if "error" in r:
            raise AssertionError(r["error"])
        return r["ok"]

    def cerrar(self):
        self.proceso.stdin.close()
        try:
            self.proceso.wait(20)
        except subprocess.TimeoutExpired:
            self.proceso.kill()
            self.proceso.wait()
        self.proceso.stdout.close()


class Cuentas(unittest.TestCase):
    volcar = extremo_test.Extremo.volcar
    esperar_que = extremo_test.Extremo.esperar_que
    esperar_texto = extremo_test.Extremo.esperar_texto

    @classmethod
    def setUpClass(cls):
        cls.maquinas, cls.banco = [], None
        if not BANCO or not os.access(BANCO, os.X_OK):
            sin_aparejo("VURNO_BANCO_CUENTAS no nombra el doble del servicio de cuentas")
        cls.red = red_de_prueba("vurno-cuentas-%d" % os.getpid(), "servicio aislado")
        try:
            cls.banco = Banco(cls.red)
            m = extremo_test.Maquina.__new__(extremo_test.Maquina)
            m.nombre = "ventana"
            m.escritorio = Escritorio("cuentas", red=cls.red, llavero=True).__enter__()
            cls.maquinas = [m]
            ca = os.path.join(m.escritorio.carpeta, "ca.pem")
            with open(ca, "w") as f:
                f.write(cls.banco.ca)
            m.vurno = m.escritorio.abrir(["--ca-de-prueba=" + ca]).__enter__()
            cls.v = m
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for m in cls.maquinas:
            if getattr(m, "vurno", None):
                m.vurno.__exit__(None, None, None)
            m.escritorio.__exit__(None, None, None)
        cls.maquinas = []
        if cls.banco:
            cls.banco.cerrar()
            cls.banco = None
        if cls.red:
            borrar_red(cls.red)
            cls.red = None

    def setUp(self):
        v = self.v
        # A failed test may leave its dialog open over the page.
        v.js("document.querySelectorAll('dialog[open]').forEach((d) => d.close())")
        extremo_test.Extremo.equipo_o_saltar(self, v)
        if v.js("document.getElementById('servidor-actual').textContent") != self.banco.servidor:
            v.click("#abrir-ajustes")
            v.escribir("#servidor", self.banco.servidor)
            self.foto("ajustes")
            v.click("#guardar-ajustes")
            self.esperar_que(v, "!document.getElementById('ajustes').open")
        # Every reply the page gets, counted as it arrives.
        v.js("(() => { if (window.__respuestas) return true; const m = window.webkit.messageHandlers.vurno;"
             " const enviar = m.postMessage.bind(m); window.__respuestas = [];"
             " m.postMessage = (t) => { const c = JSON.parse(t);"
             "  return enviar(t).then((r) => { window.__respuestas.push(c.nombre); return r; }); }; return true; })()")

    # The page.
    def forma(self, dialogo):
        return self.v.js("[...document.querySelectorAll('#' + arguments[0] + ' form')].filter((f) => !f.hidden)"
                         ".map((f) => f.id)", dialogo)

    def abierto(self, dialogo):
        return self.v.js("document.getElementById(arguments[0]).open", dialogo)

    def nota(self, id_):
        return self.v.js("(() => { const n = document.getElementById(arguments[0]);"
                         " return n.hidden ? null : [n.textContent, n.dataset.tono]; })()", id_)

    def respuestas(self, nombre):
        return self.v.js("window.__respuestas.filter((n) => n === arguments[0]).length", nombre)

    def foto(self, nombre):
        self.v.vurno.guion("requestAnimationFrame(() => requestAnimationFrame(() => hecho(true)));")
        self.v.vurno.captura(nombre)

    def claves_vacias(self):
        return self.v.js("[...document.querySelectorAll('input[type=password], .campo-codigo, #codigo-empresa')]"
                         ".every((c) => c.value === '')")

    def peticiones(self, metodo, camino):
        return [p for p in self.banco("peticiones") if p["metodo"] == metodo and p["ruta"] == "/api" + camino]

    def entrar(self, correo, clave=CLAVE):
        v = self.v
        v.click("#boton-cuenta")
        self.assertTrue(self.abierto("dialogo-cuenta"))
        v.escribir("#correo", correo)
        v.escribir("#clave-cuenta", clave)
        v.click("#entrar-cuenta")

    def salir(self):
        v = self.v
        v.click("#boton-cuenta")
        self.esperar_texto(v, "#cuenta-texto", "Sin cuenta")

    def en_el_llavero(self, texto):
        salida = self.v.escritorio.ejecutar(["secret-tool", "search", "--all", "--unlock", "service",
                                            "com.brelmit.vurno"])
        return texto in salida

    def test_cuenta(self):
        v, banco = self.v, self.banco
        banco("cuenta", correo="ana@example.com", clave=CLAVE, factor=FACTOR)
        banco("cuenta", correo="eva@example.com", clave=CLAVE, activar_factor=True)
        banco("cuenta", correo="luz@example.com", clave=CLAVE)

        # The log-in form says where the password goes.
        v.click("#boton-cuenta")
        host = banco.servidor.split("://")[1].split(":")[0]
        self.assertEqual(self.nota("sitio-cuenta"), [
            "Tu clave va a %s, el servidor que está en Ajustes, no a encuentro.brelmit.com."
            " Escríbela solo si confías en ese servidor." % host, "aviso"])
        self.foto("cuenta-entrar")
        v.js("document.getElementById('dialogo-cuenta').close()")

        # A wrong password: the service's refusal in the form's note.
        self.entrar("ana@example.com", "otra clave cualquiera")
        nota = self.esperar_que(v, "!document.getElementById('nota-entrar-cuenta').hidden"
                                   " && document.getElementById('nota-entrar-cuenta').textContent")
        self.assertEqual(self.nota("nota-entrar-cuenta")[1], "falla")
        self.assertTrue(nota)
        self.assertEqual(self.forma("dialogo-cuenta"), ["form-entrar-cuenta"])
        self.foto("cuenta-clave-equivocada")
        v.js("document.getElementById('dialogo-cuenta').close()")

        # An account that must switch its second factor on first.
        self.entrar("eva@example.com")
        self.esperar_que(v, "!document.getElementById('form-activar-factor').hidden")
        self.assertTrue(v.js("document.getElementById('motivo-activar-factor').textContent.length > 0"))
        self.assertEqual(v.js("document.activeElement.id"), "abrir-mi-cuenta")
        self.assertTrue(self.claves_vacias())
        self.foto("cuenta-activar-factor")
        v.click("#volver-activar-factor")
        self.assertEqual(self.forma("dialogo-cuenta"), ["form-entrar-cuenta"])
        v.js("document.getElementById('dialogo-cuenta').close()")

        # Closed while `entrar` runs: the "factor" that comes later changes nothing.
        antes = self.respuestas("entrar")
        banco("retener", metodo=ENTRAR[0], camino=ENTRAR[1])
        n = len(self.peticiones(*ENTRAR))
        self.entrar("ana@example.com")
        esperar(lambda: len(self.peticiones(*ENTRAR)) > n, PLAZO)
        v.js("document.getElementById('dialogo-cuenta').close()")
        banco("soltar")
        self.esperar_que(v, "window.__respuestas.filter((n) => n === 'entrar').length > arguments[0]", antes)
        self.foto("cuenta-cerrada-antes-del-factor")
        self.assertFalse(self.abierto("dialogo-cuenta"))
        self.assertTrue(v.js("document.getElementById('form-factor-cuenta').hidden"))
        self.assertEqual(v.js("document.getElementById('ayuda-factor-cuenta').textContent"), "")
        self.assertTrue(self.claves_vacias())

        # The second factor: a wrong code keeps its form, the right one logs in.
        self.entrar("ana@example.com")
        self.esperar_que(v, "!document.getElementById('form-factor-cuenta').hidden")
        self.assertTrue(v.js("document.getElementById('ayuda-factor-cuenta').textContent.length > 0"))
        cuerpo = self.peticiones(*ENTRAR)[-1]["cuerpo"]
        self.assertEqual([cuerpo["correo"], cuerpo["clave"], cuerpo["factor"]], ["ana@example.com", CLAVE, None])
        self.foto("cuenta-factor")
        v.escribir("#factor-cuenta", "135791")
        v.click("#entrar-factor")
        self.esperar_que(v, "!document.getElementById('nota-factor-cuenta').hidden")
        self.assertEqual(self.forma("dialogo-cuenta"), ["form-factor-cuenta"])
        self.assertEqual(self.nota("nota-factor-cuenta")[1], "falla")
        self.assertEqual(v.js("document.getElementById('factor-cuenta').value"), "")
        self.assertEqual(self.peticiones(*ENTRAR)[-1]["cuerpo"]["factor"], "135791")
        self.foto("cuenta-factor-equivocado")
        v.escribir("#factor-cuenta", FACTOR)
        v.click("#entrar-factor")
        self.esperar_que(v, "!document.getElementById('dialogo-cuenta').open")
        self.esperar_texto(v, "#cuenta-texto", "ana@example.com")
        self.assertTrue(self.claves_vacias())
        credencial = banco("credenciales")[-1]
        self.assertTrue(esperar(lambda: self.en_el_llavero(credencial), 10), "la credencial no está en el llavero")
        with open(os.path.join(v.escritorio.env["XDG_CONFIG_HOME"], "com.brelmit.vurno", "ajustes.json")) as f:
            ajustes = f.read()
        self.assertNotIn(CLAVE, ajustes)
        self.assertNotIn(credencial, ajustes)
        self.assertEqual(json.loads(ajustes)["cuenta"], {"correo": "ana@example.com", "fundador": False})
        self.foto("cuenta-dentro")
        self.salir()
        self.assertTrue(esperar(lambda: not self.en_el_llavero(credencial), 10), "salir dejó la credencial")

        # "listo" after the dialog was closed still logs in.
        antes = self.respuestas("entrar")
        banco("retener", metodo=ENTRAR[0], camino=ENTRAR[1])
        n = len(self.peticiones(*ENTRAR))
        self.entrar("luz@example.com")
        esperar(lambda: len(self.peticiones(*ENTRAR)) > n, PLAZO)
        v.js("document.getElementById('dialogo-cuenta').close()")
        banco("soltar")
        self.esperar_texto(v, "#cuenta-texto", "luz@example.com")
        self.assertFalse(self.abierto("dialogo-cuenta"))
        self.assertGreater(self.respuestas("entrar"), antes)
        self.salir()

        # A new account by e-mailed code: the terms once, then in.
        v.click("#boton-cuenta")
        v.escribir("#correo", "nueva@example.com")
        v.click("#ir-a-correo")
        self.assertEqual(self.forma("dialogo-cuenta"), ["form-correo"])
        self.foto("cuenta-correo")
        v.click("#mandar-codigo")
        self.esperar_que(v, "!document.getElementById('form-codigo-cuenta').hidden")
        codigo = banco("codigo", correo="nueva@example.com")
        self.assertRegex(codigo or "", r"^\d{6}$")
        self.assertTrue(v.js("document.getElementById('enviado-a').textContent.endsWith("
                             "'Vale 10 minutos; si no llega, revisa el correo no deseado."
                             " Escríbelo junto con la clave que elijas.')"))
        v.escribir("#codigo-cuenta", codigo)
        v.escribir("#clave-elegida", NUEVA)
        v.escribir("#clave-elegida-repetida", NUEVA)
        self.foto("cuenta-codigo")
        v.click("#guardar-clave-cuenta")
        self.esperar_que(v, "!document.getElementById('form-terminos-cuenta').hidden")
        self.assertIn("nueva@example.com", v.js("document.getElementById('sin-cuenta').textContent"))
        self.foto("cuenta-terminos")
        v.click("#terminos")
        v.click("#crear-cuenta")
        self.esperar_que(v, "!document.getElementById('dialogo-cuenta').open")
        self.esperar_texto(v, "#cuenta-texto", "nueva@example.com")
        verificar = self.peticiones("POST", "/acceso/verificar")
        self.assertEqual([p["cuerpo"]["terminos"] for p in verificar], [False, True])
        self.assertEqual(verificar[-1]["cuerpo"]["clave"], NUEVA)
        self.assertTrue(self.claves_vacias())
        self.salir()

    def test_tecnico(self):
        v, banco = self.v, self.banco
        # Joining a company from the unattended dialog makes this a company machine.
        banco("guion", metodo="POST", camino="/inscribir", estado=200,
              cuerpo={"credencial": "cred-equipo", "secreto": "e" * 32, "empresa": {"nombre": "Acme", "grupo": None}})
        banco("equipo_empresa", credencial="cred-equipo", empresa="Acme")
        banco("tecnico", correo="tec@acme.example", clave="clave-tec", rol="Técnica", empresa="Acme", factor="112233")
        self.esperar_texto(v, "#boton-desatendido", "Unir a una empresa")
        v.click("#boton-desatendido")
        self.assertTrue(self.abierto("dialogo-desatendido"))
        v.escribir("#codigo-empresa", " ABCD-EFGH-IJKL ")
        self.foto("empresa-codigo")
        v.click("#activar-desatendido")
        self.esperar_que(v, "!document.getElementById('dialogo-desatendido').open")
        self.esperar_texto(v, "#desatendido-estado", "Acme")
        self.assertEqual(self.peticiones("POST", "/inscribir")[-1]["cuerpo"]["codigo"], "ABCD-EFGH-IJKL")
        self.assertTrue(esperar(lambda: self.en_el_llavero("cred-equipo"), 10))

        # The technician's dialog carries the company's name.
        self.esperar_texto(v, "#boton-cuenta", "Entrar como técnico")
        v.click("#boton-cuenta")
        self.assertTrue(self.abierto("dialogo-turno"))
        self.assertEqual(v.js("document.getElementById('empresa-turno').textContent"), "Técnico · Acme")
        self.foto("turno-correo")

        # The service asks to switch the second factor on: "Abrir «Mi cuenta»".
        banco("guion", metodo="POST", camino="/turno/abrir", estado=403, cuerpo={"activar_factor": True})
        v.escribir("#correo-turno", "tec@acme.example")
        v.escribir("#clave-turno", "clave-tec")
        v.click("#entrar-turno")
        self.esperar_que(v, "!document.getElementById('activar-factor-turno').hidden")
        self.assertEqual(self.nota("nota-correo-turno")[1], "falla")
        self.assertEqual(v.js("document.getElementById('activar-factor-turno').textContent"), "Abrir «Mi cuenta»")
        self.foto("turno-activar-factor")

        # Then the second factor: a wrong code keeps the form, the right one opens the period.
        v.escribir("#clave-turno", "clave-tec")
        v.click("#entrar-turno")
        self.esperar_que(v, "!document.getElementById('form-codigo-turno').hidden")
        self.assertTrue(v.js("document.getElementById('activar-factor-turno').hidden"))
        self.assertTrue(v.js("document.getElementById('ayuda-codigo-turno').textContent.endsWith("
                             "' Te lo pedimos al empezar el turno; después, hasta que termine, basta tu clave.')"))
        self.foto("turno-codigo")
        v.escribir("#codigo-turno", "000000")
        v.click("#entrar-codigo-turno")
        self.esperar_que(v, "!document.getElementById('nota-codigo-turno').hidden")
        self.assertEqual(self.forma("dialogo-turno"), ["form-codigo-turno"])
        self.assertEqual(v.js("document.getElementById('codigo-turno').value"), "")
        self.foto("turno-codigo-equivocado")
        v.escribir("#codigo-turno", "112233")
        v.click("#entrar-codigo-turno")
        self.esperar_que(v, "!document.getElementById('dialogo-turno').open")
        self.esperar_texto(v, "#cuenta-texto", "Técnica de Acme · tec@acme.example")
        abiertos = self.peticiones("POST", "/turno/abrir")
        self.assertEqual([p["cuerpo"]["factor"] for p in abiertos], [None, None, "000000", "112233"])
        self.assertTrue(self.claves_vacias())
        self.foto("turno-abierto")


if __name__ == "__main__":
    unittest.main(verbosity=2)
