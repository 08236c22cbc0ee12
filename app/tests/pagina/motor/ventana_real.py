#!/usr/bin/env python3
"""The page inside the real window: the `vurno` program of a test build made
with automation, under a private Xvfb, driven through WebKitWebDriver, with
its settings in a temporary home. It holds what the page must do whatever
the back end already answers: the built bundle runs under the window's
policy, finds every element, shows the version, the fonts load, and
`equipo` ends in the home screen or in its sentence.

Arguments: the program, the folder for screenshots (optional)."""

import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from pagina_motor import WebDriver, iniciar_xvfb, puerto_libre  # noqa: E402

PROGRAMA = sys.argv[1] if len(sys.argv) > 1 else 'vurno'
CAPTURAS = Path(sys.argv[2]) if len(sys.argv) > 2 else None
VENTANA = {}


class VentanaReal(unittest.TestCase):
    def setUp(self):
        self.wd = VENTANA['wd']

    def esperar(self, expresion):
        limite = time.monotonic() + 15
        while time.monotonic() < limite:
            valor = self.wd.js(f'return ({expresion});')
            if valor:
                return valor
            time.sleep(0.05)
        self.fail(f'no se cumplió: {expresion}')

    def foto(self, nombre):
        if CAPTURAS is None:
            return
        CAPTURAS.mkdir(parents=True, exist_ok=True)
        self.wd.tras_pintar()
        (CAPTURAS / f'{nombre}.png').write_bytes(base64.b64decode(self.wd.s('GET', '/screenshot')))

    def test_la_pagina_arranca_en_la_ventana(self):
        self.assertTrue(self.wd.js('return location.href;').startswith('vurno://'))
        self.esperar("document.getElementById('version').textContent === 'v0.15.0'")
        estado = self.esperar(
            "!document.getElementById('datos-equipo').hidden ? 'equipo'"
            " : document.getElementById('espera-equipo').classList.contains('falla') ? 'falla' : ''")
        if estado == 'equipo':
            self.assertTrue(self.wd.js("return document.body.classList.contains('so-linux');"))
            self.assertTrue(self.wd.js("return document.getElementById('nombre-equipo').textContent.length > 0;"))
        else:
            self.assertTrue(self.wd.js("return document.getElementById('espera-equipo').textContent.length > 0;"))
        self.esperar("document.fonts.status === 'loaded'")
        self.assertTrue(self.wd.js("""return document.fonts.check('700 16px "Space Grotesk"')
            && document.fonts.check('400 14px "Inter"');"""))
        self.foto('ventana-inicio')

    def test_campos_en_la_ventana(self):
        self.wd.teclear('#direccion', '12345')
        self.wd.teclear('#codigo-remoto', '12a3456')
        self.assertEqual(self.wd.js("return [document.getElementById('direccion').value,"
                                    " document.getElementById('codigo-remoto').value];"), ['123 45', '123 456'])
        self.wd.js("document.getElementById('direccion').value = ''; document.getElementById('codigo-remoto').value = '';")

    def test_ventana_estrecha(self):
        ventanas = subprocess.run(['xdotool', 'search', '--name', '^Brelm Vurno$'], capture_output=True, text=True,
                                  env=VENTANA['entorno']).stdout.split()
        self.assertTrue(ventanas)
        for v in ventanas:
            subprocess.run(['xdotool', 'windowsize', v, '760', '560'], env=VENTANA['entorno'], check=True)
        self.esperar('innerWidth === 760')
        # The two columns stay side by side at the smallest window size.
        self.assertEqual(self.wd.js("return getComputedStyle(document.getElementById('inicio')).gridTemplateColumns"
                                    ".split(' ')[0];"), '280px')
        self.wd.tras_pintar()
        self.foto('ventana-estrecha')


def main():
    xvfb, pantalla = iniciar_xvfb()
    casa = tempfile.mkdtemp(prefix='vurno-ventana-')
    entorno = {**os.environ, 'DISPLAY': f':{pantalla}', 'GDK_BACKEND': 'x11', 'NO_AT_BRIDGE': '1', 'HOME': casa,
               'XDG_CONFIG_HOME': f'{casa}/config', 'XDG_DATA_HOME': f'{casa}/datos', 'XDG_CACHE_HOME': f'{casa}/cache'}
    puerto = puerto_libre()
    exito = False
    driver = subprocess.Popen(['WebKitWebDriver', f'--port={puerto}'], env=entorno,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        VENTANA['wd'] = WebDriver(puerto, PROGRAMA, ['--automation'])
        VENTANA['entorno'] = entorno
        programa = unittest.main(argv=[sys.argv[0], '-v'], exit=False)
        exito = programa.result.wasSuccessful()
        try:
            VENTANA['wd'].cerrar()
        except AssertionError:
            pass  # the window may already be gone with its session
    finally:
        driver.terminate()
        driver.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(casa, ignore_errors=True)
    sys.exit(0 if exito else 1)


if __name__ == '__main__':
    main()
