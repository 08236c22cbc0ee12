"""The dialogs and the drop rule of the files panel in the real window, on
the window tests' private desktop, with the back end this build has: the
server setting is saved by the shell, the account and enrolment requests go
to a closed loopback port, and a real XDND drop lands on the home screen."""
import os
import unittest

import ventana_test
from ventana.escritorio import ConVentana, esperar

SERVIDOR = "wss://127.0.0.1:9"


class DialogosEnLaVentana(ConVentana):
    escritorio_nombre = "paneles-ventana"
    soltar = ventana_test.Soltar.soltar

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        esperar(lambda: cls.vurno.driver.execute_script("return !document.getElementById('datos-equipo').hidden"))

    def js(self, codigo, *args):
        return self.vurno.driver.execute_script(codigo, *args)

    def clic(self, id_):
        self.js("document.getElementById(arguments[0]).click();", id_)

    def poner(self, id_, valor):
        self.js("const c = document.getElementById(arguments[0]); c.value = arguments[1];"
                "c.dispatchEvent(new Event('input', {bubbles: true}));", id_, valor)

    def nota(self, id_):
        return self.js("const n = document.getElementById(arguments[0]);"
                       "return n.hidden ? null : [n.textContent, n.dataset.tono];", id_)

    def captura(self, nombre):
        # The desktop shows the page's last change after two frames.
        self.vurno.guion("requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => hecho(true), 100)));")
        self.vurno.captura(nombre)

    def guardar_servidor(self, texto):
        self.clic("abrir-ajustes")
        self.assertTrue(self.js("return document.getElementById('ajustes').open"))
        self.poner("servidor", texto)
        self.clic("guardar-ajustes")
        esperar(lambda: not self.js("return document.getElementById('ajustes').open"))

    def test_servidor_cuenta_y_empresa(self):
        self.assertEqual(self.js("return document.getElementById('servidor').placeholder"), "encuentro.brelmit.com")
        self.guardar_servidor(SERVIDOR)
        self.assertEqual(self.js("return document.getElementById('servidor-actual').textContent"), SERVIDOR)
        self.assertTrue(esperar(lambda: not self.js("return document.getElementById('desatendido').hidden")))
        self.assertEqual(self.js("return document.getElementById('boton-desatendido').textContent"), "Unir a una empresa")

        # The log-in dialog warns where the password goes; the back end's refusal shows in its note.
        self.clic("boton-cuenta")
        self.assertTrue(self.js("return document.getElementById('dialogo-cuenta').open"))
        self.assertEqual(self.nota("sitio-cuenta"), [
            "Tu clave va a 127.0.0.1, el servidor que está en Ajustes, no a encuentro.brelmit.com."
            " Escríbela solo si confías en ese servidor.", "aviso"])
        self.poner("correo", "ana@example.com")
        self.poner("clave-cuenta", "una clave cualquiera")
        self.clic("entrar-cuenta")
        nota = esperar(lambda: self.nota("nota-entrar-cuenta"))
        self.assertEqual(nota[1], "falla")
        self.assertTrue(nota[0])
        self.captura("cuenta-en-la-ventana")
        self.js("document.getElementById('dialogo-cuenta').close()")
        self.assertEqual(self.js("return document.getElementById('clave-cuenta').value"), "")

        # Joining a company: the request fails on the closed port, the code is cleared.
        self.clic("boton-desatendido")
        self.assertTrue(self.js("return document.getElementById('dialogo-desatendido').open"))
        self.assertTrue(self.js("return document.getElementById('modo-cuenta').hidden"))
        self.poner("codigo-empresa", "ABCD-EFGH-IJKL")
        self.clic("activar-desatendido")
        nota = esperar(lambda: self.nota("nota-desatendido"), 30)
        self.assertEqual(nota[1], "falla")
        self.assertTrue(nota[0])
        self.assertEqual(self.js("return document.getElementById('codigo-empresa').value"), "")
        self.assertFalse(self.js("return document.getElementById('activar-desatendido').disabled"))
        self.captura("empresa-en-la-ventana")
        self.js("document.getElementById('dialogo-desatendido').close()")

        # Without a server there are no accounts.
        self.guardar_servidor("")
        self.assertEqual(self.js("return document.getElementById('servidor-actual').textContent"), "ninguno")
        self.assertTrue(self.js("return document.getElementById('desatendido').hidden"))

    def test_soltar_en_inicio_no_manda_nada(self):
        v = self.vurno
        antes = len(v.invocar("prueba_soltados"))
        ruta = os.path.join(self.escritorio.carpeta, "<img src=x>.txt")
        self.soltar([ruta])
        esperar(lambda: len(v.invocar("prueba_soltados")) > antes, 10)
        self.assertTrue(self.js("return document.getElementById('soltar').hidden"))
        self.assertTrue(self.js("return document.getElementById('panel-archivos').hidden"))
        self.assertTrue(self.js("return document.getElementById('nota-carpeta').hidden"))


if __name__ == "__main__":
    unittest.main()
