"""The page inside the real window, on the window tests' private desktop:
whatever the back end already answers, the built bundle runs under the
window's policy, finds every element, shows the version, loads its fonts,
ends `equipo` in the home screen or in its sentence, keeps its typing rules,
and keeps its two columns at the smallest window size."""
import unittest

from ventana.escritorio import ConVentana, esperar


class PaginaEnLaVentana(ConVentana):
    escritorio_nombre = "pagina-ventana"

    def js(self, codigo, *args):
        return self.vurno.driver.execute_script(codigo, *args)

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


if __name__ == "__main__":
    unittest.main()
