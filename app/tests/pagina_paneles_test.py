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

    def test_cancelar_sostenido_mientras_avanza(self):
        # A person's click: "×" pressed for 150 ms while the fetch's progress
        # keeps coming, every few milliseconds, as on a fast connection.
        self.abrir()
        self.conectar()
        self.responder('pedir_carpeta', 'return null;')
        self.wd.clic('#boton-archivos')
        for id_, nombre in ((3, 'viejo.iso'), (4, 'grande.iso')):
            self.evento({'tipo': 'archivo', 'id': id_, 'nombre': nombre, 'haciaAlla': False, 'estado': 'avance',
                         'hecho': 0, 'total': 8 * 1024 * MiB, 'ruta': None, 'error': None})
        self.wd.js("""let hecho = 0, durante = 0, sostenido = false;
            addEventListener('mousedown', () => { sostenido = true; }, true);
            addEventListener('mouseup', () => { sostenido = false; }, true);
            const avanzar = () => {
              hecho += 4 * 1024 * 1024;
              if (sostenido) durante += 1;
              for (const id of [3, 4]) __falso.canales.eventos.alMensaje({tipo: 'archivo', id, nombre: '',
                haciaAlla: false, estado: 'avance', hecho, total: 8 * 1024 * 1024 * 1024, ruta: null, error: null});
              window.__avances = durante;
              window.__avanzando = setTimeout(avanzar, 5);
            };
            avanzar();""")
        boton = self.wd.driver.find_element(By.CSS_SELECTOR, '.transferencia [aria-label="Cancelar grande.iso"]')
        ActionChains(self.wd.driver).move_to_element(boton).click_and_hold().pause(0.15).release().perform()
        self.esperar("__falso.llamadas('cancelar_archivo').length === 1")
        self.wd.js('clearTimeout(window.__avanzando);')
        self.assertGreater(self.wd.js('return window.__avances;'), 3)
        self.assertEqual(self.llamadas('cancelar_archivo'), [{'id': 4}])
        # The rows stay in place, newest first, and still follow the progress.
        filas = self.transferencias()
        self.assertEqual([f['nombre'] for f in filas], ['↓ grande.iso', '↓ viejo.iso'])
        self.assertRegex(filas[0]['detalle'], r'^\d+ % · \d+ MB de 8 GB$')
        self.evento({'tipo': 'archivo', 'id': 4, 'nombre': '', 'estado': 'fallo', 'hecho': 0, 'total': 0,
                     'ruta': None, 'error': 'Cancelaste la transferencia.'})
        filas = self.transferencias()
        self.assertEqual([(f['estado'], f['cancelar']) for f in filas],
                         [('fallo', None), ('avance', 'Cancelar viejo.iso')])
        self.assertEqual(filas[0]['detalle'], 'Cancelaste la transferencia.')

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

        # The second click of a double click can come after a quick listing
        # replaced the rows: on a folder or a file row it does nothing.
        for tipo, comando in (('carpeta', 'pedir_carpeta'), ('archivo', 'traer_archivo')):
            antes = len(self.llamadas(comando))
            self.wd.js("document.querySelector(`#lista-carpeta .fila-entrada[data-tipo='${arguments[0]}']`)"
                       ".dispatchEvent(new MouseEvent('click', {bubbles: true, detail: 2}));", tipo)
            self.wd.tras_pintar()
            self.assertEqual(len(self.llamadas(comando)), antes, tipo)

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
        self.wd.tamano(760, 560)
        self.foto('panel-estrecho')
        self.wd.tamano(1200, 780)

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
        self.assertEqual(self.llamadas('mostrar_archivo'), [{'ruta': '/tmp/visor/Descargas/Brelm Vurno'}])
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


CUENTA = {'correo': 'ana@example.com', 'fundador': False}


class Dialogos(Base):
    def forma(self, dialogo):
        """The id of the one form shown in a dialog."""
        return self.wd.js("return [...document.querySelectorAll('#' + arguments[0] + ' form')]"
                          ".filter((f) => !f.hidden).map((f) => f.id);", dialogo)

    def claves_vacias(self):
        return self.wd.js("return [...document.querySelectorAll('input[type=password], .campo-codigo, #codigo-empresa')]"
                          ".every((c) => c.value === '');")

    def guardado(self):
        return self.wd.js('return JSON.stringify(localStorage) + JSON.stringify(sessionStorage);')

    def test_ajustes(self):
        self.abrir(equipo={'servidor': 'vurno.example'})
        self.wd.clic('#abrir-ajustes')
        self.assertTrue(self.abierto('ajustes'))
        self.assertEqual(self.wd.js("return document.getElementById('servidor').value;"), 'vurno.example')
        self.assertEqual(self.wd.js("return document.getElementById('servidor').placeholder;"), 'encuentro.brelmit.com')
        self.foto('dialogo-ajustes')
        self.responder('guardar_servidor', "throw 'Esa dirección no sirve: revisa el puerto.';")
        self.poner('#servidor', ' otro.example:99999 ')
        self.wd.clic('#guardar-ajustes')
        self.esperar("!document.getElementById('nota-ajustes').hidden")
        self.assertEqual(self.nota('#nota-ajustes'), ['Esa dirección no sirve: revisa el puerto.', 'falla'])
        self.assertFalse(self.wd.js("return document.getElementById('guardar-ajustes').disabled;"))
        self.foto('dialogo-ajustes-falla')
        self.wd.js('delete __falso.respuestas.guardar_servidor;')
        self.wd.clic('#guardar-ajustes')
        self.esperar("!document.getElementById('ajustes').open")
        self.assertEqual(self.llamadas('guardar_servidor')[-1], {'servidor': ' otro.example:99999 '})
        self.assertEqual(self.texto('#servidor-actual'), ' otro.example:99999 ')
        self.assertEqual(self.texto('#estado-servidor'), 'Conectando al servidor…')
        # The note is cleared on the next opening.
        self.wd.clic('#abrir-ajustes')
        self.assertIsNone(self.nota('#nota-ajustes'))

    def test_cuenta_con_clave_y_segundo_factor(self):
        self.abrir(equipo={'conCuentas': True, 'servidor': 'wss://Mi.Servidor:9000/x'})
        self.wd.clic('#boton-cuenta')
        self.assertTrue(self.abierto('dialogo-cuenta'))
        self.assertEqual(self.forma('dialogo-cuenta'), ['form-entrar-cuenta'])
        self.assertEqual(self.nota('#sitio-cuenta'), [
            'Tu clave va a mi.servidor, el servidor que está en Ajustes, no a encuentro.brelmit.com.'
            ' Escríbela solo si confías en ese servidor.', 'aviso'])
        self.assertEqual(self.wd.js('return document.activeElement.id;'), 'correo')
        self.wd.clic('#entrar-cuenta')
        self.assertEqual(self.nota('#nota-entrar-cuenta'), ['Revisa el correo.', 'falla'])
        self.poner('#correo', ' ana@example.com ')
        self.wd.clic('#entrar-cuenta')
        self.assertEqual(self.nota('#nota-entrar-cuenta'), ['Escribe tu clave.', 'falla'])
        self.assertEqual(self.llamadas('entrar'), [])
        self.foto('cuenta-entrar')

        # An unknown step, then the second factor twice (a wrong code keeps the form).
        self.responder('entrar', "return {paso: 'raro'};")
        self.poner('#clave-cuenta', 'secreta-de-ana')
        self.wd.clic('#entrar-cuenta')
        self.esperar("!document.getElementById('nota-entrar-cuenta').hidden")
        self.assertEqual(self.nota('#nota-entrar-cuenta'), ['No se pudo entrar. Vuelve a intentarlo.', 'falla'])
        self.responder('entrar', "return a.factor === null ? {paso: 'factor', mensaje: 'Escribe el código de tu app.'}"
                                 " : {paso: 'factor', mensaje: 'Ese código no es el que muestra tu app.'};")
        self.wd.clic('#entrar-cuenta')
        self.esperar("!document.getElementById('form-factor-cuenta').hidden")
        self.assertEqual(self.llamadas('entrar')[-1],
                         {'correo': 'ana@example.com', 'clave': 'secreta-de-ana', 'factor': None})
        self.assertEqual(self.texto('#ayuda-factor-cuenta'), 'Escribe el código de tu app.')
        self.assertEqual(self.wd.js('return document.activeElement.id;'), 'factor-cuenta')
        self.wd.teclear('#factor-cuenta', '12345')
        self.wd.clic('#entrar-factor')
        self.assertEqual(self.nota('#nota-factor-cuenta'), ['El código tiene 6 dígitos.', 'falla'])
        self.wd.teclear('#factor-cuenta', '6')
        self.foto('cuenta-factor')
        self.wd.clic('#entrar-factor')
        self.esperar("!document.getElementById('nota-factor-cuenta').hidden")
        self.assertEqual(self.llamadas('entrar')[-1]['factor'], '123456')
        self.assertEqual(self.nota('#nota-factor-cuenta'), ['Ese código no es el que muestra tu app.', 'falla'])
        self.assertEqual(self.forma('dialogo-cuenta'), ['form-factor-cuenta'])
        self.assertEqual(self.wd.js("return document.getElementById('factor-cuenta').value;"), '')

        # The second factor still off: its own form, the password forgotten.
        self.responder('entrar', "return {paso: 'activarFactor', mensaje: 'Tu empresa pide un segundo factor.'};")
        self.wd.teclear('#factor-cuenta', '654321')
        self.wd.clic('#entrar-factor')
        self.esperar("!document.getElementById('form-activar-factor').hidden")
        self.assertEqual(self.texto('#motivo-activar-factor'), 'Tu empresa pide un segundo factor.')
        self.assertEqual(self.wd.js('return document.activeElement.id;'), 'abrir-mi-cuenta')
        self.assertTrue(self.claves_vacias())
        self.foto('cuenta-activar-factor')
        self.wd.clic('#abrir-mi-cuenta')
        self.assertEqual(self.llamadas('abrir_pagina')[-1], {'pagina': 'cuenta/seguridad'})
        self.wd.clic('#volver-activar-factor')
        self.assertEqual(self.forma('dialogo-cuenta'), ['form-entrar-cuenta'])
        self.assertEqual(self.wd.js('return document.activeElement.id;'), 'clave-cuenta')

        # Log-in: the bar, the summary and the own machines follow; nothing secret is kept.
        self.responder('entrar', "return {paso: 'listo', cuenta: {correo: 'ana@example.com', fundador: false}};")
        self.poner('#clave-cuenta', 'secreta-de-ana')
        self.wd.clic('#entrar-cuenta')
        self.esperar("!document.getElementById('dialogo-cuenta').open")
        self.assertEqual(self.texto('#cuenta-texto'), 'ana@example.com')
        self.assertEqual(self.texto('#desatendido-estado'), 'Desactivado')
        self.assertEqual(self.texto('#boton-desatendido'), 'Activar')
        self.esperar("__falso.llamadas('equipos_propios').length === 1")
        self.assertTrue(self.claves_vacias())
        self.assertNotIn('secreta', self.guardado())

    def test_cuenta_con_codigo_y_terminos(self):
        self.abrir(equipo={'conCuentas': True})
        self.wd.clic('#boton-cuenta')
        self.assertIsNone(self.nota('#sitio-cuenta'))
        self.poner('#correo', '  ana@example.com ')
        self.wd.clic('#ir-a-correo')
        self.assertEqual(self.forma('dialogo-cuenta'), ['form-correo'])
        self.assertEqual(self.wd.js("return document.getElementById('correo-clave').value;"), 'ana@example.com')
        self.foto('cuenta-correo')
        self.responder('pedir_codigo', "return 'Te mandamos un código a <b>ana@example.com</b>.';")
        self.wd.clic('#mandar-codigo')
        self.esperar("!document.getElementById('form-codigo-cuenta').hidden")
        self.assertEqual(self.llamadas('pedir_codigo'), [{'correo': 'ana@example.com'}])
        self.assertEqual(self.texto('#enviado-a'), 'Te mandamos un código a <b>ana@example.com</b>. Vale 10 minutos;'
                         ' si no llega, revisa el correo no deseado. Escríbelo junto con la clave que elijas.')
        self.assertEqual(self.wd.js("return document.querySelectorAll('#enviado-a b').length;"), 0)

        casos = [('12345', 'x' * 12, 'x' * 12, 'El código tiene 6 dígitos.'),
                 ('123456', 'x' * 11, 'x' * 11, 'La clave tiene que tener al menos 12 caracteres.'),
                 ('123456', 'x' * 12, 'y' * 12, 'Las dos claves no son iguales: escríbela otra vez.')]
        for codigo, clave, repetida, error in casos:
            with self.subTest(error=error):
                self.poner('#codigo-cuenta', codigo)
                self.poner('#clave-elegida', clave)
                self.poner('#clave-elegida-repetida', repetida)
                self.wd.clic('#guardar-clave-cuenta')
                self.assertEqual(self.nota('#nota-codigo-cuenta'), [error, 'falla'])
        self.assertEqual(self.llamadas('elegir_clave'), [])

        # 11 letters and an emoji are 13 units: accepted.
        clave = 'abcdefghijk😀'
        self.responder('elegir_clave', "return a.terminos ? {paso: 'listo', cuenta: {correo: a.correo, fundador: true}}"
                                       " : {paso: 'terminos'};")
        self.poner('#codigo-cuenta', '123456')
        self.poner('#clave-elegida', clave)
        self.poner('#clave-elegida-repetida', clave)
        self.foto('cuenta-codigo')
        self.wd.clic('#guardar-clave-cuenta')
        self.esperar("!document.getElementById('form-terminos-cuenta').hidden")
        self.assertEqual(self.llamadas('elegir_clave'), [{'correo': 'ana@example.com', 'codigo': '123456', 'clave': clave,
                                                          'factor': None, 'terminos': False, 'novedades': False}])
        self.assertEqual(self.texto('#sin-cuenta'), 'Con ana@example.com no hay una cuenta de Brelm Vurno. Para crearla,'
                         ' con la clave que elegiste, acepta los términos: es una sola vez y queda anotado en tu cuenta.')
        self.assertEqual(self.wd.js('return document.activeElement.id;'), 'terminos')
        self.wd.clic('#crear-cuenta')
        self.assertEqual(self.nota('#nota-terminos-cuenta'),
                         ['Para crear tu cuenta, acepta los términos de uso y la política de privacidad.', 'falla'])
        self.wd.clic('#terminos')
        self.foto('cuenta-terminos')
        self.wd.clic('#crear-cuenta')
        self.esperar("!document.getElementById('dialogo-cuenta').open")
        self.assertEqual(self.llamadas('elegir_clave')[-1]['terminos'], True)
        self.assertEqual(self.llamadas('elegir_clave')[-1]['novedades'], False)
        self.assertEqual(self.texto('#cuenta-texto'), 'ana@example.com')
        self.assertTrue(self.claves_vacias())
        self.assertNotIn('abcdefghijk', self.guardado())

    def test_cuenta_respuestas_tardias(self):
        self.abrir(equipo={'conCuentas': True, 'servidor': 'vurno.example'})
        self.wd.clic('#boton-cuenta')
        self.poner('#correo', 'ana@example.com')
        self.poner('#clave-cuenta', 'secreta-de-ana')
        # Closed while `entrar` runs: a later "factor" changes nothing.
        self.retener('entrar')
        self.wd.clic('#entrar-cuenta')
        self.wd.js("document.getElementById('dialogo-cuenta').close();")
        self.assertTrue(self.claves_vacias())
        self.wd.js("__falso.dar.entrar({paso: 'factor', mensaje: 'Escribe el código.'});")
        self.wd.tras_pintar()
        self.assertFalse(self.abierto('dialogo-cuenta'))
        self.assertTrue(self.oculto('#form-factor-cuenta'))
        self.assertEqual(self.texto('#ayuda-factor-cuenta'), '')

        # A connection by ID refused with `cuenta` opens the dialog with the repeat pending.
        self.responder('conectar', "if (!__falso.equipo.cuenta) throw {mensaje: 'Entra a tu cuenta para conectarte por ID.',"
                                   " cuenta: true, clave: false, turno: false};"
                                   " __falso.canales = {fin: a.fin, cuadros: a.cuadros, eventos: a.eventos};"
                                   " return {nombre: 'pc-juan', ancho: 8, alto: 6, porServidor: true, codec: 'jpeg',"
                                   " archivos: true, ctrlAltSupr: false};")
        self.poner('#direccion', '123456789')
        self.poner('#codigo-remoto', '123456')
        self.wd.clic('#conectar')
        self.esperar("document.getElementById('dialogo-cuenta').open")
        self.assertEqual(self.texto('#motivo-cuenta'), 'Entra a tu cuenta para conectarte por ID.')
        # "listo" after closing logs in, but the connection does not run again.
        self.poner('#clave-cuenta', 'secreta-de-ana')
        self.wd.clic('#entrar-cuenta')
        self.wd.js("document.getElementById('dialogo-cuenta').close();")
        self.wd.js("__falso.equipo.cuenta = {correo: 'ana@example.com', fundador: false};"
                   "__falso.dar.entrar({paso: 'listo', cuenta: __falso.equipo.cuenta});")
        self.esperar("document.getElementById('cuenta-texto').textContent === 'ana@example.com'")
        self.wd.tras_pintar()
        self.assertEqual(len(self.llamadas('conectar')), 1)
        self.assertTrue(self.oculto('#sesion'))

        # With the dialog open at success, the refused connection runs again.
        self.wd.js("__falso.equipo.cuenta = null;")
        self.wd.js("__falso.emitir('turno-cerrado', '');")
        self.esperar("document.getElementById('cuenta-texto').textContent === 'Sin cuenta'")
        self.poner('#codigo-remoto', '123456')
        self.wd.clic('#conectar')
        self.esperar("document.getElementById('dialogo-cuenta').open")
        self.responder('entrar', "__falso.equipo.cuenta = {correo: a.correo, fundador: false};"
                                 " return {paso: 'listo', cuenta: __falso.equipo.cuenta};")
        self.poner('#clave-cuenta', 'secreta-de-ana')
        self.wd.clic('#entrar-cuenta')
        self.esperar("!document.getElementById('sesion').hidden")
        self.assertEqual(len(self.llamadas('conectar')), 3)
        self.assertFalse(self.abierto('dialogo-cuenta'))

    def test_tecnico(self):
        empresa = {'empresa': {'nombre': 'Acme', 'grupo': None}, 'conCuentas': True, 'servidor': 'encuentro.brelmit.com'}
        self.abrir(equipo=empresa)
        self.wd.clic('#boton-cuenta')
        self.assertTrue(self.abierto('dialogo-turno'))
        self.assertEqual(self.texto('#empresa-turno'), 'Técnico · Acme')
        self.assertEqual(self.texto('#motivo-turno'), 'Entra con el correo y la clave de tu cuenta de Brelm Vurno.')
        self.assertIsNone(self.nota('#sitio-turno'))
        self.poner('#correo-turno', 'tec@acme')
        self.wd.clic('#entrar-turno')
        self.assertEqual(self.nota('#nota-correo-turno'), ['Escribe tu correo.', 'falla'])
        # Two at signs pass the technician's rule.
        self.poner('#correo-turno', ' tec@ventas@acme.example ')
        self.wd.clic('#entrar-turno')
        self.assertEqual(self.nota('#nota-correo-turno'), ['Escribe tu clave.', 'falla'])
        self.foto('turno-correo')

        self.responder('abrir_turno', "return {paso: 'otro'};")
        self.poner('#clave-turno', 'clave-tec')
        self.wd.clic('#entrar-turno')
        self.esperar("!document.getElementById('nota-correo-turno').hidden")
        self.assertEqual(self.nota('#nota-correo-turno'), ['No se pudo abrir el turno. Vuelve a intentarlo.', 'falla'])
        self.assertEqual(self.llamadas('abrir_turno')[-1],
                         {'correo': 'tec@ventas@acme.example', 'clave': 'clave-tec', 'factor': None})

        self.responder('abrir_turno', "return {paso: 'activarFactor', mensaje: 'Activa tu segundo factor en «Mi cuenta».'};")
        self.wd.clic('#entrar-turno')
        self.esperar("!document.getElementById('activar-factor-turno').hidden")
        self.assertEqual(self.nota('#nota-correo-turno'), ['Activa tu segundo factor en «Mi cuenta».', 'falla'])
        self.assertEqual(self.wd.js('return document.activeElement.id;'), 'activar-factor-turno')
        self.assertEqual(self.texto('#activar-factor-turno'), 'Abrir «Mi cuenta»')
        self.foto('turno-activar-factor')

        self.responder('abrir_turno', "return a.factor === null ? {paso: 'factor', mensaje: 'Escribe el código de tu app.'}"
                                      " : {paso: 'factor', mensaje: 'Ese código no es.'};")
        self.wd.clic('#entrar-turno')
        self.esperar("!document.getElementById('form-codigo-turno').hidden")
        self.assertTrue(self.oculto('#activar-factor-turno'))
        self.assertEqual(self.texto('#ayuda-codigo-turno'), 'Escribe el código de tu app. Te lo pedimos al empezar el'
                         ' turno; después, hasta que termine, basta tu clave.')
        self.wd.teclear('#codigo-turno', '111')
        self.wd.clic('#entrar-codigo-turno')
        self.assertEqual(self.nota('#nota-codigo-turno'), ['El código tiene 6 dígitos.', 'falla'])
        self.wd.teclear('#codigo-turno', '222')
        self.foto('turno-codigo')
        self.wd.clic('#entrar-codigo-turno')
        self.esperar("!document.getElementById('nota-codigo-turno').hidden")
        self.assertEqual(self.nota('#nota-codigo-turno'), ['Ese código no es.', 'falla'])
        self.assertEqual(self.wd.js("return document.getElementById('codigo-turno').value;"), '')
        self.assertEqual(self.llamadas('abrir_turno')[-1]['factor'], '111222')

        self.responder('abrir_turno', "__falso.equipo.tecnico = {correo: 'tec@acme.example', rol: 'Técnica', empresa: 'Acme',"
                                      " vence: 1}; return {paso: 'listo', equipo: JSON.parse(JSON.stringify(__falso.equipo))};")
        self.wd.teclear('#codigo-turno', '333444')
        self.wd.clic('#entrar-codigo-turno')
        self.esperar("!document.getElementById('dialogo-turno').open")
        self.assertEqual(self.texto('#cuenta-texto'), 'Técnica de Acme · tec@acme.example')
        self.esperar("__falso.llamadas('equipos_propios').length === 1")
        self.assertTrue(self.claves_vacias())
        self.assertNotIn('clave-tec', self.guardado())

    def test_desatendido_resumen_y_dialogo(self):
        casos = [
            ({'empresa': {'nombre': 'Acme', 'grupo': 'Tiendas'}, 'desatendido': True}, 'Acme · Tiendas', 'Salir de la empresa'),
            ({'cuenta': CUENTA, 'desatendido': True}, 'Activo', 'Desactivar'),
            ({'cuenta': CUENTA}, 'Desactivado', 'Activar'),
            ({}, 'Desactivado', 'Unir a una empresa'),
        ]
        for equipo, estado, boton in casos:
            with self.subTest(estado=estado, boton=boton):
                self.abrir(equipo={'conCuentas': True, **equipo})
                self.assertFalse(self.oculto('#desatendido'))
                self.assertEqual(self.texto('#desatendido-estado'), estado)
                self.assertEqual(self.texto('#boton-desatendido'), boton)
                self.assertTrue(self.wd.js("return document.getElementById('desatendido').title.length > 0;"))
        self.foto('desatendido-resumen')
        self.abrir(equipo={'cuenta': CUENTA})
        self.assertTrue(self.oculto('#desatendido'))

        # Without an account only the company tab shows; an empty code stays here.
        self.abrir(equipo={'conCuentas': True})
        self.wd.clic('#boton-desatendido')
        self.assertTrue(self.abierto('dialogo-desatendido'))
        self.assertTrue(self.oculto('#modo-cuenta'))
        self.assertTrue(self.oculto('#claves-desatendido'))
        self.assertEqual(self.texto('#activar-desatendido'), 'Unir a la empresa')
        self.assertEqual(self.wd.js('return document.activeElement.id;'), 'codigo-empresa')
        self.poner('#codigo-empresa', '   ')
        self.wd.clic('#activar-desatendido')
        self.assertEqual(self.nota('#nota-desatendido'), ['Pega el código de la empresa.', 'falla'])
        self.responder('inscribir', "throw 'Ese código no es de ninguna empresa.';")
        self.poner('#codigo-empresa', 'abcd-efgh-ijkl')
        self.foto('desatendido-empresa')
        self.wd.clic('#activar-desatendido')
        self.esperar("document.getElementById('nota-desatendido').textContent === 'Ese código no es de ninguna empresa.'")
        self.assertEqual(self.wd.js("return document.getElementById('codigo-empresa').value;"), '')
        self.responder('inscribir', "Object.assign(__falso.equipo, {empresa: {nombre: 'Acme', grupo: null}, desatendido: true});"
                                    " return JSON.parse(JSON.stringify(__falso.equipo));")
        self.poner('#codigo-empresa', ' abcd-efgh-ijkl ')
        self.wd.clic('#activar-desatendido')
        self.esperar("!document.getElementById('dialogo-desatendido').open")
        self.assertEqual(self.llamadas('inscribir')[-1], {'codigo': 'abcd-efgh-ijkl'})
        self.assertEqual(self.nota('#nota-anfitrion'), [
            'Listo: este equipo es de Acme. Sus técnicos entran con su correo y su clave, y desde aquí también se entra'
            ' a los demás.', 'normal'])
        self.assertEqual(self.texto('#boton-desatendido'), 'Salir de la empresa')
        # Leaving the company.
        self.responder('desactivar_desatendido', "Object.assign(__falso.equipo, {empresa: null, desatendido: false});"
                                                 " return JSON.parse(JSON.stringify(__falso.equipo));")
        self.wd.clic('#boton-desatendido')
        self.esperar("document.getElementById('boton-desatendido').textContent === 'Unir a una empresa'")
        self.assertEqual(self.nota('#nota-anfitrion'),
                         ['Saliste de la empresa: ya no se puede entrar a este equipo sin código.', 'normal'])

        # With an account: the password rules count code points.
        self.abrir(equipo={'conCuentas': True, 'cuenta': CUENTA})
        self.wd.clic('#boton-desatendido')
        self.assertFalse(self.oculto('#modo-cuenta'))
        self.assertEqual(self.wd.js("return document.getElementById('modo-cuenta').getAttribute('aria-selected');"), 'true')
        self.assertEqual(self.texto('#activar-desatendido'), 'Activar')
        self.assertEqual(self.wd.js('return document.activeElement.id;'), 'clave-nueva')
        self.foto('desatendido-cuenta')
        for clave, repetida, error in [('abcdefg', 'abcdefg', 'La clave tiene que tener 8 caracteres o más.'),
                                       ('abcdefg😀', 'abcdefg', 'Las dos claves no son iguales.')]:
            with self.subTest(error=error):
                self.poner('#clave-nueva', clave)
                self.poner('#clave-repetida', repetida)
                self.wd.clic('#activar-desatendido')
                self.assertEqual(self.nota('#nota-desatendido'), [error, 'falla'])
        self.assertEqual(self.llamadas('activar_desatendido'), [])
        self.wd.clic('#modo-empresa')
        self.assertEqual(self.wd.js("return document.getElementById('ayuda-desatendido').dataset.pagina;"),
                         'ayuda/desatendido#empresa')
        self.assertTrue(self.oculto('#ayuda-cuenta'))
        self.wd.clic('#modo-cuenta')
        self.responder('activar_desatendido', "__falso.equipo.desatendido = true; return JSON.parse(JSON.stringify(__falso.equipo));")
        self.poner('#clave-nueva', 'abcdefg😀')
        self.poner('#clave-repetida', 'abcdefg😀')
        self.wd.clic('#activar-desatendido')
        self.esperar("!document.getElementById('dialogo-desatendido').open")
        self.assertEqual(self.llamadas('activar_desatendido'), [{'clave': 'abcdefg😀'}])
        self.assertEqual(self.nota('#nota-anfitrion'), [
            'Listo: entra a este equipo desde tus otros equipos, en «Tus equipos», con la clave que elegiste.', 'normal'])
        self.assertEqual(self.texto('#desatendido-estado'), 'Activo')
        self.assertTrue(self.claves_vacias())
        self.assertNotIn('abcdefg', self.guardado())
        # Switching it off; a refusal goes to the host note.
        self.responder('desactivar_desatendido', "throw 'No se pudo apagar el servicio.';")
        self.wd.clic('#boton-desatendido')
        self.esperar("!document.getElementById('nota-anfitrion').hidden &&"
                     " document.getElementById('nota-anfitrion').dataset.tono === 'falla'")
        self.assertEqual(self.nota('#nota-anfitrion'), ['No se pudo apagar el servicio.', 'falla'])
        self.assertFalse(self.wd.js("return document.getElementById('boton-desatendido').disabled;"))
        self.responder('desactivar_desatendido', "__falso.equipo.desatendido = false; return JSON.parse(JSON.stringify(__falso.equipo));")
        self.wd.clic('#boton-desatendido')
        self.esperar("document.getElementById('desatendido-estado').textContent === 'Desactivado'")
        self.assertEqual(self.nota('#nota-anfitrion'),
                         ['Apagaste el acceso desatendido: ya no se puede entrar a este equipo sin código.', 'normal'])


def setUpModule():
    # Artefacts of these cases go in their own folder.
    motor.Escritorio = lambda nombre: Escritorio('pagina-paneles')
    motor.ENTORNO = motor.Entorno().__enter__()


def tearDownModule():
    motor.ENTORNO.__exit__(None, None, None)


if __name__ == '__main__':
    unittest.main()
