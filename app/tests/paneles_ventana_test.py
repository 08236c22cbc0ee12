"""The dialogs and the drop rule of the files panel in the real window, on
the window tests' private desktop, with the back end this build has: the
server setting is saved by the shell, the account and enrolment requests go
to a closed loopback port, and a real XDND drop lands on the home screen."""
import os
import stat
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


# What a compromised page would try: the server text it saves and the pages
# it asks to open must never send the user's browser to an address of its
# choosing. A fake xdg-open first on the program's PATH notes each address.
FRASE_CON_RUTA = ("Escribe solo el nombre o la dirección IP del servidor, con su puerto si hace falta:"
                  " sin rutas ni «?», «#» o «@».")
XDG_OPEN = """#!/bin/sh
printf '%s\\n' "$*" >> "$0.abiertas"
"""


class PaginaComprometidaEnLaVentana(ConVentana):
    escritorio_nombre = "pagina-comprometida"

    @classmethod
    def preparar(cls, escritorio):
        cls.abridor = os.path.join(escritorio.abridor_propio(), "xdg-open")
        with open(cls.abridor, "w") as f:
            f.write(XDG_OPEN)
        os.chmod(cls.abridor, stat.S_IRWXU)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        esperar(lambda: cls.vurno.driver.execute_script("return !document.getElementById('datos-equipo').hidden"))

    def abiertas(self):
        try:
            with open(self.abridor + ".abiertas") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_un_servidor_con_ruta_no_se_guarda(self):
        antes = self.vurno.invocar("equipo")["servidor"]
        # Through the dialog, as typed.
        self.js("document.getElementById('abrir-ajustes').click();")
        self.js("const c = document.getElementById('servidor'); c.value = arguments[0];"
                "c.dispatchEvent(new Event('input', {bubbles: true}));", "evil.example/987654321-123456")
        self.js("document.getElementById('guardar-ajustes').click();")
        nota = esperar(lambda: self.js("const n = document.getElementById('nota-ajustes');"
                                       "return n.hidden ? null : [n.textContent, n.dataset.tono];"))
        self.assertEqual(nota, [FRASE_CON_RUTA, "falla"])
        self.assertTrue(self.js("return document.getElementById('ajustes').open"))
        self.vurno.captura("servidor-con-ruta")
        self.js("document.getElementById('ajustes').close()")
        # Straight through the bridge, as a page that skips the dialog would.
        for texto in ["wss://evil.example/cuenta", "evil.example?x", "evil.example#x", "yo@evil.example",
                      "evil.example\\987654321"]:
            self.assertEqual(self.vurno.llamar("guardar_servidor", {"servidor": texto}), ["error", FRASE_CON_RUTA])
        self.assertEqual(self.vurno.invocar("equipo")["servidor"], antes)

    def test_abrir_pagina_solo_abre_las_paginas_fijas(self):
        # Without a server no account page opens; a server text that
        # carries a path cannot become one and aim them.
        self.vurno.invocar("guardar_servidor", {"servidor": ""})
        self.vurno.llamar("guardar_servidor", {"servidor": "evil.example/987654321-123456"})
        for pagina in ["cuenta", "terminos"]:
            self.assertEqual(self.vurno.llamar("abrir_pagina", {"pagina": pagina}), ["ok", None])
        self.assertEqual(self.vurno.invocar("guardar_servidor", {"servidor": "vurno.example"})["servidor"],
                         "vurno.example")
        for pagina in ["https://evil.example/", "cuenta/../../evil", "cuenta#x", "//evil.example/cuenta",
                       "cuenta?x", "ayuda/../x", "ayuda@evil.example", "cuenta/seguridad\n"]:
            self.assertEqual(self.vurno.llamar("abrir_pagina", {"pagina": pagina}), ["ok", None])
        bien = ["cuenta", "cuenta/seguridad", "ayuda/ayudar#tus-conexiones"]
        for pagina in bien:
            self.assertEqual(self.vurno.llamar("abrir_pagina", {"pagina": pagina}), ["ok", None])
        # Every start is done before the command answers; each writes its
        # line right after.
        esperar(lambda: len(self.abiertas()) >= len(bien), 10)
        self.assertEqual(sorted(self.abiertas()), sorted([
            "https://vurno.example/cuenta",
            "https://vurno.example/cuenta/seguridad",
            "https://ayuda.brelmit.com/ayuda/ayudar#tus-conexiones",
        ]))
        self.vurno.invocar("guardar_servidor", {"servidor": ""})


if __name__ == "__main__":
    unittest.main()
