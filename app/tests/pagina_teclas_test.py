"""The session view's keys in the real web engine with a Spanish keyboard:
the page's rig (MiniBrowser, the bridge double) on a desktop whose X server
has the "es" layout, and the keys pressed through XTEST as a person's
keyboard presses them. What the page sends as "tecla" input is read from
the bridge double."""

import unittest

import pagina_motor_test as motor
import pagina_paneles_test as paneles
from ventana import teclado
from ventana.escritorio import esperar
from extremo_test import Testigo


class TeclasEspanolas(paneles.Base):
    conectar = paneles.PanelArchivos.conectar

    def setUp(self):
        super().setUp()
        self.escritorio = motor.ENTORNO.escritorio
        teclado.poner_espanol(self.escritorio)
        self.addCleanup(teclado.poner_ingles, self.escritorio)
        self.abrir()
        self.conectar()
        self.esperar("document.activeElement.id === 'pantalla' && document.hasFocus()")

    def teclas(self):
        return [(e['evento']['codigo'], e['evento']['presionado'])
                for e in self.llamadas('entrada') if e['evento']['tipo'] == 'tecla']

    def enviadas_tras(self, pasos, cuantas):
        """The keys the page sent for `pasos`, once `cuantas` have come (or the deadline)."""
        antes = len(self.teclas())
        teclado.pulsar(self.escritorio, pasos)
        esperar(lambda: len(self.teclas()) >= antes + cuantas, 10)
        # A late stray one would show here too.
        self.wd.tras_pintar()
        return self.teclas()[antes:]

    def test_cada_caracter_manda_sus_teclas_tal_cual(self):
        golpes = [(c, [(s, t)]) for c, s, t in teclado.CARACTERES] + [teclado.ACENTO, ("Ctrl+C", [teclado.COPIAR])]
        for caracter, serie in golpes:
            pasos = [p for s, t in serie for p in teclado.golpe(s, t)]
            esperadas = [c for s, t in serie for c in teclado.codigos(s, t)]
            self.assertEqual(self.enviadas_tras(pasos, len(esperadas)), esperadas, caracter)

    def test_altgr_sostenido_se_suelta_al_perder_el_foco(self):
        self.assertEqual(self.enviadas_tras(["+%d" % teclado.ALTGR], 1), [("AltRight", True)])
        self.addCleanup(teclado.pulsar, self.escritorio, ["-%d" % teclado.ALTGR])
        otra = Testigo(self.escritorio)
        self.addCleanup(otra.cerrar)
        self.assertEqual(otra.esperar(lambda l: l == "listo"), "listo")
        self.esperar("__falso.llamadas('entrada').some((e) => e.evento.codigo === 'AltRight' && !e.evento.presionado)")
        self.assertEqual(self.teclas()[-2:], [("AltRight", True), ("AltRight", False)])


def setUpModule():
    motor.setUpModule()


def tearDownModule():
    motor.tearDownModule()


if __name__ == '__main__':
    unittest.main()
