"""The files panel and the server, account, technician and unattended-access
dialogs in the real web engine, on the page tests' rig (MiniBrowser, the
bridge double, the test clock): every command's reply is scripted from the
test, and each form and the panel are photographed."""

import json
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

import pagina_motor_test as motor
from ventana.escritorio import Escritorio

MiB = 1024 * 1024


class Base(unittest.TestCase):
    abrir = motor.Pagina.abrir
    esperar = motor.Pagina.esperar
    texto = motor.Pagina.texto
    oculto = motor.Pagina.oculto
    llamadas = motor.Pagina.llamadas
    nota = motor.Pagina.nota
    foto = motor.Pagina.foto

    def setUp(self):
        self.wd = motor.ENTORNO.wd

    def abierto(self, dialogo):
        return self.wd.js('return document.getElementById(arguments[0]).open;', dialogo)

    def visible(self, id_):
        return not self.oculto('#' + id_)

    def poner(self, css, valor):
        self.wd.js('const c = document.querySelector(arguments[0]); c.value = arguments[1];'
                   "c.dispatchEvent(new Event('input', {bubbles: true}));", css, valor)

    def responder(self, comando, cuerpo):
        """`cuerpo` is the body of an async function of `a` (the arguments)."""
        self.wd.js(f'__falso.respuestas[arguments[0]] = async (a) => {{ {cuerpo} }};', comando)

    def retener(self, comando):
        """The next replies of `comando` wait until __falso.dar[comando](valor) or .fallar."""
        self.wd.js("""__falso.dar = __falso.dar || {}; __falso.fallar = __falso.fallar || {};
            __falso.respuestas[arguments[0]] = () => new Promise((bien, mal) => {
              __falso.dar[arguments[0]] = bien; __falso.fallar[arguments[0]] = mal; });""", comando)


class PanelArchivos(Base):
    def evento(self, ev):
        self.wd.js('__falso.canales.eventos.alMensaje(arguments[0]);', ev)

    def filas(self):
        return self.wd.js("""return [...document.querySelectorAll('#lista-carpeta .fila-entrada')].map((f) => ({
            tipo: f.dataset.tipo, titulo: f.title, nombre: f.querySelector('.entrada-nombre').textContent,
            tamano: f.querySelector('.entrada-tamano')?.textContent ?? null, icono: f.querySelectorAll('svg').length }));""")

    def transferencias(self):
        return self.wd.js("""return [...document.querySelectorAll('#lista-transferencias .transferencia')].map((t) => ({
            estado: t.dataset.estado, nombre: t.querySelector('.transferencia-nombre').textContent,
            titulo: t.querySelector('.transferencia-nombre').title,
            detalle: t.querySelector('.transferencia-detalle').textContent,
            barra: t.querySelector('.transferencia-barra').offsetWidth
              ? t.querySelector('.transferencia-barra > div').offsetWidth / t.querySelector('.transferencia-barra').offsetWidth : null,
            cancelar: t.querySelector('button.cerrar')?.getAttribute('aria-label') ?? null,
            mostrar: [...t.querySelectorAll('button.enlace')].map((b) => b.textContent) }));""")

    def conectar(self, archivos=True):
        self.responder('conectar', "__falso.canales = {fin: a.fin, cuadros: a.cuadros, eventos: a.eventos};"
                       " return {nombre: 'pc-juan', ancho: 800, alto: 600, porServidor: false, codec: 'jpeg',"
                       f" archivos: {json.dumps(archivos)}, ctrlAltSupr: false}};")
        self.poner('#direccion', '10.0.0.5')
        self.poner('#codigo-remoto', '123456')
        self.wd.clic('#conectar')
        self.esperar("!document.getElementById('sesion').hidden")

    def test_soltar_fuera_de_sesion_o_sin_archivos_no_hace_nada(self):
        self.abrir()
        for tipo in ('enter', 'over', 'drop'):
            self.wd.js('__falso.arrastre({tipo: arguments[0], rutas: ["/tmp/a"], x: 5, y: 5});', tipo)
        self.assertTrue(self.oculto('#soltar'))
        self.conectar(archivos=False)
        self.assertTrue(self.wd.js("return document.getElementById('boton-archivos').disabled;"))
        for tipo in ('enter', 'drop'):
            self.wd.js('__falso.arrastre({tipo: arguments[0], rutas: ["/tmp/a"]});', tipo)
        self.assertTrue(self.oculto('#soltar'))
        self.wd.clic('#desconectar')
        self.esperar("document.getElementById('sesion').hidden")
        self.wd.js('__falso.arrastre({tipo: "enter"}); __falso.arrastre({tipo: "drop"});')
        self.assertTrue(self.oculto('#soltar'))
        self.assertEqual(self.llamadas('mandar_soltados'), [])

    def test_panel(self):
        self.abrir()
        self.conectar()
        self.assertTrue(self.oculto('#panel-archivos'))
        self.assertFalse(self.oculto('#sin-transferencias'))

        # Drops: the overlay, then the send; the panel opens only when files went.
        self.wd.js('__falso.arrastre({tipo: "enter", rutas: []});')
        self.assertFalse(self.oculto('#soltar'))
        self.assertEqual(self.texto('#soltar').strip(), 'Suelta para mandar a pc-juan')
        self.foto('soltar')
        self.wd.js('__falso.arrastre({tipo: "leave"});')
        self.assertTrue(self.oculto('#soltar'))
        self.wd.js('__falso.arrastre({tipo: "over"}); __falso.arrastre({tipo: "drop", rutas: ["/tmp/nada"]});')
        self.assertTrue(self.oculto('#soltar'))
        self.esperar("__falso.llamadas('mandar_soltados').length === 1")
        self.assertTrue(self.oculto('#panel-archivos'))
        self.responder('mandar_soltados', 'return 2;')
        self.retener('pedir_carpeta')
        self.wd.js('__falso.arrastre({tipo: "drop", rutas: ["/tmp/a", "/tmp/b"]});')
        self.esperar("!document.getElementById('panel-archivos').hidden")

        # The first opening asks for the starting folder; the list is busy until it comes.
        self.assertEqual(self.llamadas('pedir_carpeta'), [{'ruta': ''}])
        self.assertEqual(self.wd.js("return document.getElementById('lista-carpeta').getAttribute('aria-busy');"), 'true')
        larga = '/home/ana/Documentos (viejos), copias; 2024/¿qué? ¡sí!/proyecto.final'
        self.evento({'tipo': 'carpeta', 'ruta': larga, 'padre': '/home/ana/Documentos (viejos), copias; 2024/¿qué? ¡sí!',
                     'entradas': [{'nombre': 'vacía', 'carpeta': True, 'tamano': 0},
                                  {'nombre': '<img src=x>.txt', 'carpeta': False, 'tamano': 2048}], 'error': None})
        self.assertIsNone(self.wd.js("return document.getElementById('lista-carpeta').getAttribute('aria-busy');"))
        self.assertEqual(self.filas(), [
            {'tipo': 'carpeta', 'titulo': 'Abrir vacía', 'nombre': 'vacía', 'tamano': None, 'icono': 1},
            {'tipo': 'archivo', 'titulo': 'Traer a Descargas › Brelm Vurno', 'nombre': '<img src=x>.txt',
             'tamano': '2 KB', 'icono': 1}])
        self.assertEqual(self.wd.js("return document.querySelectorAll('#panel-archivos img').length;"), 0)
        self.assertEqual(self.texto('#carpeta-actual'), larga)
        self.assertEqual(self.wd.js("return document.getElementById('carpeta-actual').title;"), larga)
        # The long path shows its end: its last characters are inside the box.
        self.assertTrue(self.wd.js("""const c = document.getElementById('carpeta-actual');
            const r = document.createRange(); const t = c.querySelector('bdi').firstChild;
            r.setStart(t, t.length - 1); r.setEnd(t, t.length);
            const fin = r.getBoundingClientRect(), caja = c.getBoundingClientRect();
            return c.scrollWidth > c.clientWidth && fin.right <= caja.right + 1 && fin.left >= caja.left;"""))
        self.assertFalse(self.wd.js("return document.getElementById('carpeta-arriba').disabled;"))

        # A double click on a folder row sends one request.
        fila = self.wd.driver.find_element(By.CSS_SELECTOR, '#lista-carpeta .fila-entrada[data-tipo="carpeta"]')
        ActionChains(self.wd.driver).double_click(fila).perform()
        self.assertEqual(self.llamadas('pedir_carpeta')[1:], [{'ruta': larga + '/vacía'}])

        # A listing error keeps the shown folder, with the error above it.
        self.evento({'tipo': 'carpeta', 'ruta': larga + '/vacía', 'padre': larga, 'entradas': [],
                     'error': 'No hay permiso para abrir esa carpeta.'})
        self.assertEqual(self.nota('#nota-carpeta'), ['No hay permiso para abrir esa carpeta.', 'falla'])
        self.assertEqual(self.texto('#carpeta-actual'), larga)
        self.assertEqual(len(self.filas()), 2)

        # Fetching adds its row at once, newest first, the name as text.
        self.responder('traer_archivo', 'return 7;')
        self.wd.clic('#lista-carpeta .fila-entrada[data-tipo="archivo"]')
        self.esperar("document.querySelectorAll('#lista-transferencias .transferencia').length === 1")
        self.assertEqual(self.llamadas('traer_archivo'), [{'ruta': larga + '/<img src=x>.txt'}])
        self.assertTrue(self.oculto('#sin-transferencias'))
        self.evento({'tipo': 'archivo', 'id': 8, 'nombre': 'a.bin', 'haciaAlla': True, 'estado': 'avance',
                     'hecho': 5 * MiB, 'total': 10 * MiB, 'ruta': None, 'error': None})
        filas = self.transferencias()
        self.assertEqual([(f['nombre'], f['titulo']) for f in filas],
                         [('↑ a.bin', 'A pc-juan'), ('↓ <img src=x>.txt', 'De pc-juan')])
        self.assertEqual(filas[0]['detalle'], '50 % · 5 MB de 10 MB')
        self.assertAlmostEqual(filas[0]['barra'], 0.5, places=2)
        self.assertEqual(filas[0]['cancelar'], 'Cancelar a.bin')
        self.assertEqual(filas[1]['detalle'], '0 % · 0 B de 2 KB')
        self.foto('panel-archivos')

        self.wd.clic('#lista-transferencias .transferencia button.cerrar')
        self.esperar("__falso.llamadas('cancelar_archivo').length === 1")
        self.assertEqual(self.llamadas('cancelar_archivo'), [{'id': 8}])
        recibido = '/tmp/visor/Descargas/Brelm Vurno/<img src=x>.txt'
        self.evento({'tipo': 'archivo', 'id': 7, 'nombre': '', 'haciaAlla': False, 'estado': 'listo',
                     'hecho': 0, 'total': 0, 'ruta': recibido, 'error': None})
        self.evento({'tipo': 'archivo', 'id': 8, 'nombre': 'a.bin', 'estado': 'fallo', 'hecho': 0, 'total': 0,
                     'ruta': None, 'error': None})
        filas = self.transferencias()
        self.assertEqual([f['estado'] for f in filas], ['fallo', 'listo'])
        self.assertEqual(filas[0]['detalle'], 'No se pudo.')
        self.assertIsNone(filas[0]['barra'])
        self.assertEqual(filas[1]['nombre'], '↓ <img src=x>.txt')
        self.assertEqual(filas[1]['detalle'], 'Está en tus Descargas › Brelm Vurno')
        self.assertEqual(filas[1]['barra'], 1)
        self.assertEqual(filas[1]['mostrar'], ['Mostrar'])
        self.assertEqual(self.wd.js("""return getComputedStyle(document.querySelector(
            '.transferencia[data-estado="listo"] .transferencia-barra > div')).backgroundColor;"""), 'rgb(74, 222, 128)')
        self.wd.clic('.transferencia[data-estado="listo"] button.enlace')
        self.esperar("__falso.llamadas('mostrar_archivo').length === 1")
        self.assertEqual(self.llamadas('mostrar_archivo'), [{'ruta': recibido}])
        self.foto('panel-transferencias')

        # An empty folder says so; at the top "↑" is off.
        self.wd.js("__falso.dar.pedir_carpeta(null);")
        self.wd.clic('#carpeta-arriba')
        # The folder shown is still the long one: "↑" asks for its parent.
        self.assertEqual(self.llamadas('pedir_carpeta')[-1], {'ruta': larga.rsplit('/', 1)[0]})
        self.evento({'tipo': 'carpeta', 'ruta': '/', 'padre': '', 'entradas': [], 'error': None})
        self.assertIsNone(self.nota('#nota-carpeta'))
        self.assertEqual(self.texto('#lista-carpeta'), 'Esta carpeta está vacía.')
        self.assertTrue(self.wd.js("return document.getElementById('carpeta-arriba').disabled;"))

        # A failed command is a notice; the list is no longer busy.
        self.responder('pedir_carpeta', "throw 'Se cortó la sesión.';")
        self.evento({'tipo': 'carpeta', 'ruta': '/', 'padre': '', 'entradas': [{'nombre': 'srv', 'carpeta': True, 'tamano': 0}],
                     'error': None})
        self.wd.clic('#lista-carpeta .fila-entrada')
        self.esperar("!document.getElementById('nota-carpeta').hidden")
        self.assertEqual(self.nota('#nota-carpeta'), ['Se cortó la sesión.', 'falla'])
        self.assertIsNone(self.wd.js("return document.getElementById('lista-carpeta').getAttribute('aria-busy');"))
        self.responder('elegir_archivos', "throw 'No se pudo abrir la ventana para elegir.';")
        self.wd.clic('#elegir-archivos')
        self.esperar("document.getElementById('nota-carpeta').textContent === 'No se pudo abrir la ventana para elegir.'")
        self.assertFalse(self.wd.js("return document.getElementById('elegir-archivos').disabled;"))

        # "×" closes and gives the focus back to the picture; the next session starts empty.
        self.wd.clic('#cerrar-archivos')
        self.assertTrue(self.oculto('#panel-archivos'))
        self.assertEqual(self.wd.js('return document.activeElement.id;'), 'pantalla')
        self.wd.clic('#desconectar')
        self.esperar("document.getElementById('sesion').hidden")
        self.conectar()
        self.responder('pedir_carpeta', 'return null;')
        self.wd.clic('#boton-archivos')
        self.assertFalse(self.oculto('#panel-archivos'))
        self.assertEqual(self.transferencias(), [])
        self.assertFalse(self.oculto('#sin-transferencias'))
        self.assertEqual(self.llamadas('pedir_carpeta')[-1], {'ruta': ''})
        self.foto('panel-vacio')


def setUpModule():
    # Artefacts of these cases go in their own folder.
    motor.Escritorio = lambda nombre: Escritorio('pagina-paneles')
    motor.ENTORNO = motor.Entorno().__enter__()


def tearDownModule():
    motor.ENTORNO.__exit__(None, None, None)


if __name__ == '__main__':
    unittest.main()
