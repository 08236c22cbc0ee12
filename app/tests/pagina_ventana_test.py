"""The page inside the real window, on the window tests' private desktop:
whatever the back end already answers, the built bundle runs under the
window's policy, finds every element, shows the version, loads its fonts,
ends `equipo` in the home screen or in its sentence, keeps its typing rules,
and keeps its two columns at the smallest window size."""
import os
import unittest

from ventana.escritorio import ConVentana, esperar


class PaginaEnLaVentana(ConVentana):
    escritorio_nombre = "pagina-ventana"

    def test_la_pagina_arranca(self):
        self.assertEqual(esperar(lambda: self.js("return document.getElementById('version').textContent")), "v0.15.0")
        estado = esperar(lambda: self.js(
            "return !document.getElementById('datos-equipo').hidden ? 'equipo'"
            " : document.getElementById('espera-equipo').classList.contains('falla') ? 'falla' : ''"))
        if estado == "equipo":
            self.assertTrue(self.js("return document.body.classList.contains('so-linux')"))
            self.assertTrue(self.js("return document.getElementById('nombre-equipo').textContent.length > 0"))
        else:
            self.assertEqual(estado, "falla")
            self.assertTrue(self.js("return document.getElementById('espera-equipo').textContent.length > 0"))
        self.assertTrue(esperar(lambda: self.js("return document.fonts.status === 'loaded'")))
        self.assertTrue(self.js("""return document.fonts.check('700 16px "Space Grotesk"')
            && document.fonts.check('400 14px "Inter"')"""))
        self.vurno.captura("pagina-inicio")
        self.vurno.pagina_png("pagina-inicio")

    def test_campos(self):
        from selenium.webdriver.common.by import By
        d = self.vurno.driver
        d.find_element(By.ID, "direccion").send_keys("12345")
        d.find_element(By.ID, "codigo-remoto").send_keys("12a3456")
        self.assertEqual(self.js("return [document.getElementById('direccion').value,"
                                 " document.getElementById('codigo-remoto').value]"), ["123 45", "123 456"])
        self.js("document.getElementById('direccion').value = ''; document.getElementById('codigo-remoto').value = '';")

    def test_ventana_estrecha(self):
        v = self.vurno
        # The window opens maximized: restored first, then made as small as it goes.
        v.invocar("prueba_restaurar")
        self.assertTrue(esperar(lambda: v.geometria() == (1000, 700), 10))
        self.escritorio.ejecutar(["xdotool", "windowsize", v.ventana_x(), "760", "560"])
        self.assertTrue(esperar(lambda: v.geometria() == (760, 560)))
        self.assertTrue(esperar(lambda: self.js("return innerWidth") == 760))
        self.assertEqual(self.js("return getComputedStyle(document.getElementById('inicio'))"
                                 ".gridTemplateColumns.split(' ')[0]"), "280px")
        v.guion("requestAnimationFrame(() => requestAnimationFrame(() => hecho(true)));")
        v.captura("pagina-estrecha")
        v.pagina_png("pagina-estrecha")


ANOTA = """#!/bin/sh
printf '%%s\\n' "$@" >> %r
"""


class AbridorEnLaVentana(ConVentana):
    """The help buttons and "Abrir la carpeta de lo recibido" when the
    desktop's opener works, fails or is not there: the program looks
    "xdg-open" up on its PATH at each click, in a folder of the test's."""

    escritorio_nombre = "abridor"

    @classmethod
    def preparar(cls, escritorio):
        cls.recibidos = escritorio.descargas()
        os.makedirs(cls.recibidos)
        cls.programas = escritorio.abridor_propio()
        cls.abiertos = os.path.join(escritorio.carpeta, "abiertos.txt")

    def abridor(self, guion):
        ruta = os.path.join(self.programas, "xdg-open")
        if os.path.exists(ruta):
            os.remove(ruta)
        if guion is not None:
            with open(ruta, "w") as f:
                f.write(guion)
            os.chmod(ruta, 0o755)

    def nota(self, id_):
        return self.js("const n = document.getElementById(arguments[0]); return [n.hidden, n.dataset.tono, n.textContent]",
                       id_)

    def test_sin_abridor_o_con_uno_que_falla_la_pagina_lo_dice(self):
        from selenium.webdriver.common.by import By
        d = self.vurno.driver
        self.assertTrue(esperar(lambda: self.js("return !document.getElementById('datos-equipo').hidden")))
        # Shown once a file arrived; the click is the user's.
        self.js("document.getElementById('mostrar-recibidos').hidden = false")
        ayuda_equipo = d.find_element(By.CSS_SELECTOR, ".tarjeta-lateral [data-pagina='ayuda/pedir-ayuda']")
        ayuda_conectar = d.find_element(By.CSS_SELECTOR, ".tarjeta-conectar [data-pagina='ayuda/ayudar']")
        recibidos = d.find_element(By.ID, "mostrar-recibidos")
        casos = [
            (ANOTA % self.abiertos, ayuda_equipo, "nota-anfitrion", None),
            (ANOTA % self.abiertos, recibidos, "nota-anfitrion", None),
            ("#!/bin/sh\nexit 4\n", ayuda_equipo, "nota-anfitrion", "El escritorio no pudo abrir la página."),
            (None, ayuda_conectar, "error-conectar", "No se puede abrir la página: falta xdg-open en este equipo."),
            ("#!/bin/sh\nexit 3\n", recibidos, "nota-anfitrion", "El escritorio no pudo abrir la carpeta."),
            (None, recibidos, "nota-anfitrion", "No se puede abrir la carpeta: falta xdg-open en este equipo."),
        ]
        for guion, boton, nota, frase in casos:
            with self.subTest(boton=boton.get_attribute("id") or boton.get_attribute("data-pagina"), frase=frase):
                self.js("for (const id of ['nota-anfitrion', 'error-conectar']) {"
                        " const n = document.getElementById(id); n.textContent = ''; n.hidden = true; }")
                self.abridor(guion)
                boton.click()
                if frase:
                    self.assertTrue(esperar(lambda: self.nota(nota) == [False, "falla", frase]), self.nota(nota))
                else:
                    self.assertTrue(esperar(lambda: os.path.exists(self.abiertos)))
                    with open(self.abiertos) as f:
                        visto = f.read().splitlines()
                    os.remove(self.abiertos)
                    self.assertIn(visto, [["https://ayuda.brelmit.com/ayuda/pedir-ayuda"], [self.recibidos]])
                    # Nothing to say once it opened.
                    self.vurno.guion("requestAnimationFrame(() => requestAnimationFrame(() => hecho(true)));")
                    self.assertEqual(self.nota(nota)[0::2], [True, ""])
        self.vurno.captura("abridor-falta")


if __name__ == "__main__":
    unittest.main()
