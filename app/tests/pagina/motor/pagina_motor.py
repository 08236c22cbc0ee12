#!/usr/bin/env python3
"""The page in the real web engine: WebKitGTK's MiniBrowser under a private
Xvfb, driven through WebKitWebDriver, with the bridge replaced by a test
double (puente_falso.js) and a controllable clock (reloj.js). The page's own
files are served unchanged from app/ui on loopback; the two test pieces
live here, outside app/ui, so the program never carries them.

Arguments: the folder for screenshots (optional)."""

import base64
import functools
import http.server
import json
import os
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

MOTOR = Path(__file__).resolve().parent
UI = MOTOR.parents[2] / 'ui'
MINIBROWSER = os.environ.get('VURNO_MINIBROWSER', '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser')
CAPTURAS = Path(sys.argv[1]) if len(sys.argv) > 1 else None


class Archivos(http.server.SimpleHTTPRequestHandler):
    """Serves the page as the window does, with the two test pieces swapped in."""

    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.js': 'text/javascript', '.mjs': 'text/javascript', '.woff2': 'font/woff2',
                      '.woff': 'font/woff', '.svg': 'image/svg+xml'}

    def ruta(self, camino):
        if camino == '/js/puente.js':
            return MOTOR / 'puente_falso.js'
        if camino == '/pruebas/reloj.js':
            return MOTOR / 'reloj.js'
        if camino == '/assets/index.css':
            return UI / 'estilo.css'
        if camino.startswith('/assets/'):
            return UI / 'fuentes' / camino[len('/assets/'):]
        if camino.startswith('/js/') or camino in ('/favicon.svg',):
            return UI / camino.lstrip('/')
        return None

    def do_GET(self):
        camino = urllib.parse.urlparse(self.path).path
        if camino == '/vacio.html':
            return self.responder(b'<!doctype html><title>vacio</title>', 'text/html')
        if camino == '/assets/index.js':
            return self.responder(b"import '/js/principal.js';\n", 'text/javascript')
        if camino == '/index.html':
            html = (UI / 'index.html').read_text(encoding='utf-8')
            html = html.replace('<link rel="stylesheet"', '<script src="/pruebas/reloj.js"></script>\n  <link rel="stylesheet"', 1)
            return self.responder(html.encode(), 'text/html')
        archivo = self.ruta(camino)
        if archivo is None or not archivo.is_file():
            self.send_error(404)
            return
        self.responder(archivo.read_bytes(), self.guess_type(str(archivo)))

    def responder(self, cuerpo, tipo):
        self.send_response(200)
        self.send_header('Content-Type', tipo)
        self.send_header('Content-Length', str(len(cuerpo)))
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        self.wfile.write(cuerpo)

    def log_message(self, *args):
        pass


class WebDriver:
    def __init__(self, puerto, binario=MINIBROWSER, argumentos=('--automation',)):
        self.base = f'http://127.0.0.1:{puerto}'
        for _ in range(200):
            try:
                if self.pedir('GET', '/status')['value'].get('ready'):
                    break
            except OSError:
                pass
            time.sleep(0.05)
        caps = {'capabilities': {'alwaysMatch': {
            'webkitgtk:browserOptions': {'binary': binario, 'args': list(argumentos)}}}}
        self.sid = self.pedir('POST', '/session', caps)['value']['sessionId']

    def pedir(self, metodo, ruta, cuerpo=None):
        datos = json.dumps(cuerpo).encode() if cuerpo is not None else None
        req = urllib.request.Request(self.base + ruta, data=datos, method=metodo,
                                     headers={'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            raise AssertionError(f'WebDriver {metodo} {ruta}: {e.read().decode()}') from None

    def s(self, metodo, ruta, cuerpo=None):
        return self.pedir(metodo, f'/session/{self.sid}{ruta}', cuerpo)['value']

    def js(self, codigo, *args):
        return self.s('POST', '/execute/sync', {'script': codigo, 'args': list(args)})

    def tras_pintar(self):
        # Two animation frames: the layout of the last change is on screen.
        self.s('POST', '/execute/async', {'script': 'const listo = arguments[arguments.length - 1];'
               'requestAnimationFrame(() => requestAnimationFrame(() => listo(true)));', 'args': []})

    def elemento(self, css):
        return list(self.s('POST', '/element', {'using': 'css selector', 'value': css}).values())[0]

    def clic(self, css):
        self.s('POST', f'/element/{self.elemento(css)}/click', {})

    def teclear(self, css, texto):
        self.s('POST', f'/element/{self.elemento(css)}/value', {'text': texto})

    def cerrar(self):
        self.pedir('DELETE', f'/session/{self.sid}')


def puerto_libre():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def iniciar_xvfb():
    """A private X server on the first free display; returns it and its number."""
    leer, escribir = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(escribir), '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
                            pass_fds=[escribir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(escribir)
    with os.fdopen(leer) as f:
        return xvfb, f.readline().strip()


class Entorno:
    """Xvfb, the HTTP server and WebKitWebDriver, started once for all cases."""

    def __enter__(self):
        self.xvfb, pantalla = iniciar_xvfb()
        self.servidor = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Archivos)
        threading.Thread(target=self.servidor.serve_forever, daemon=True).start()
        self.url = f'http://127.0.0.1:{self.servidor.server_address[1]}'
        entorno = {**os.environ, 'DISPLAY': f':{pantalla}', 'GDK_BACKEND': 'x11', 'NO_AT_BRIDGE': '1'}
        puerto = puerto_libre()
        self.driver = subprocess.Popen(['WebKitWebDriver', f'--port={puerto}'], env=entorno,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wd = WebDriver(puerto)
        return self

    def __exit__(self, *exc):
        try:
            self.wd.cerrar()
        finally:
            self.driver.terminate()
            self.driver.wait()
            self.servidor.shutdown()
            self.xvfb.terminate()
            self.xvfb.wait()


ENTORNO = None


class Pagina(unittest.TestCase):
    def setUp(self):
        self.wd = ENTORNO.wd

    # -- helpers --------------------------------------------------------------
    def abrir(self, equipo=None, propios=None, en_linea=None, almacen=None, ancho=1200, alto=780, **otros):
        self.wd.s('POST', '/window/rect', {'width': ancho, 'height': alto})
        self.wd.s('POST', '/url', {'url': ENTORNO.url + '/vacio.html'})
        self.wd.js('localStorage.clear(); for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);',
                   almacen or {})
        config = {'equipo': equipo or {}, 'propios': propios or [], 'enLinea': en_linea or [], **otros}
        self.wd.s('POST', '/url', {'url': ENTORNO.url + '/index.html#' + urllib.parse.quote(json.dumps(config))})
        self.esperar("document.getElementById('datos-equipo') && !document.getElementById('datos-equipo').hidden"
                     " || document.getElementById('espera-equipo').classList.contains('falla')")

    def esperar(self, expresion, *args):
        limite = time.monotonic() + 10
        while time.monotonic() < limite:
            valor = self.wd.js(f'return ({expresion});', *args)
            if valor:
                return valor
            time.sleep(0.03)
        self.fail(f'no se cumplió: {expresion}')

    def texto(self, css):
        return self.wd.js('return document.querySelector(arguments[0]).textContent;', css)

    def oculto(self, css):
        return self.wd.js('return document.querySelector(arguments[0]).hidden;', css)

    def llamadas(self, nombre):
        return self.wd.js('return __falso.llamadas(arguments[0]);', nombre)

    def nota(self, css):
        return self.wd.js('const n = document.querySelector(arguments[0]);'
                          'return n.hidden ? null : [n.textContent, n.dataset.tono];', css)

    def foto(self, nombre):
        if CAPTURAS is None:
            return
        CAPTURAS.mkdir(parents=True, exist_ok=True)
        self.wd.tras_pintar()
        (CAPTURAS / f'{nombre}.png').write_bytes(base64.b64decode(self.wd.s('GET', '/screenshot')))

    def tarjetas(self, lista):
        return self.wd.js("""return [...document.querySelectorAll(arguments[0] + ' .tarjeta')].map((t) => ({
            estado: t.dataset.estado, nombre: t.querySelector('.tarjeta-nombre').textContent,
            destino: t.querySelector('.tarjeta-id').textContent,
            ultima: t.querySelector('.tarjeta-ultima')?.textContent ?? null,
            etiqueta: t.querySelector('.presencia').textContent }));""", lista)

    # -- start-up ---------------------------------------------------------------
    def test_inicio_version_sistema_y_espera(self):
        self.abrir()
        self.esperar("document.getElementById('version').textContent === 'v0.15.0'")
        self.assertTrue(self.wd.js("return document.body.classList.contains('so-linux');"))
        self.assertEqual(self.texto('#estado-anfitrion'), 'Nadie puede conectarse a este equipo.')
        self.assertEqual(self.texto('#servidor-actual'), 'ninguno')
        self.assertTrue(self.oculto('#credenciales'))
        self.assertTrue(self.oculto('#cuenta'))
        self.assertEqual(self.llamadas('compartir'), [])
        self.assertEqual(self.wd.js('return __falso.minimizado;'), 0)
        self.foto('inicio')
        self.wd.s('POST', '/window/rect', {'width': 760, 'height': 560})
        self.foto('inicio-estrecha')

    def test_inicio_con_banderas(self):
        casos = [
            # record fields, shares, note, minimized
            ({'alIniciar': True, 'desatendido': True}, True, None, 1),
            ({'compartirAlAbrir': True}, True,
             'Brelm Vurno se abrió como administrador y sigue compartiendo, con un código nuevo.', 0),
            ({'compartirAlAbrir': True, 'compartiendo': True}, False,
             'Brelm Vurno se abrió como administrador y sigue compartiendo, con un código nuevo.', 0),
        ]
        for equipo, comparte, nota, minimizado in casos:
            with self.subTest(equipo=equipo):
                self.abrir(equipo=equipo)
                self.esperar("document.getElementById('compartir').checked")
                self.assertEqual(self.llamadas('compartir'), [{'activo': True}] if comparte else [])
                self.assertEqual(self.nota('#nota-anfitrion'), [nota, 'normal'] if nota else None)
                self.esperar('__falso.minimizado === arguments[0]', minimizado)

    def test_equipo_que_falla_muestra_su_frase(self):
        self.abrir(fallaEquipo='No se pudo leer este equipo.')
        self.esperar("document.getElementById('espera-equipo').textContent === 'No se pudo leer este equipo.'")
        self.assertTrue(self.oculto('#datos-equipo'))

    # -- typing rules ------------------------------------------------------------
    def test_campos_de_destino_y_codigo(self):
        self.abrir()
        casos = [('#direccion', '12345', '123 45'), ('#direccion', 'pc-oficina', 'pc-oficina'),
                 ('#codigo-remoto', '12a3456', '123 456'), ('#codigo-remoto', '1234567', '123 456')]
        for campo, tecleado, esperado in casos:
            with self.subTest(tecleado=tecleado):
                self.wd.js('document.querySelector(arguments[0]).value = "";', campo)
                self.wd.teclear(campo, tecleado)
                self.assertEqual(self.wd.js('return document.querySelector(arguments[0]).value;', campo), esperado)
        self.wd.js("const d = document.getElementById('direccion'); d.value = '1234567890';"
                   "d.dispatchEvent(new Event('input', {bubbles: true}));")
        self.assertEqual(self.wd.js("return document.getElementById('direccion').value;"), '123 456 789')
        # A digit typed in the middle keeps the caret after it.
        self.wd.js("const d = document.getElementById('direccion'); d.value = '123 567'; d.setSelectionRange(4, 4);"
                   "d.setRangeText('4', 4, 4, 'end'); d.dispatchEvent(new Event('input', {bubbles: true}));")
        self.assertEqual(self.wd.js("const d = document.getElementById('direccion'); return [d.value, d.selectionStart];"),
                         ['123 456 7', 5])

    def test_ayuda_desde_el_texto_del_boton(self):
        self.abrir()
        self.wd.clic('.barra-titulo .ayuda span')
        self.assertEqual(self.llamadas('abrir_pagina'), [{'pagina': 'ayuda'}])

    # -- connect form ------------------------------------------------------------
    def test_formulario_conectar(self):
        self.abrir(almacen={'vurno.conexiones': json.dumps(
            {'123456789': {'destino': '123 456 789', 'ultima': 5, 'nombre': 'Mamá'}})})
        self.wd.clic('#conectar')
        self.assertEqual(self.nota('#error-conectar'), ['Escribe el ID o la dirección del otro equipo.', 'falla'])
        self.wd.teclear('#direccion', '123456789')
        self.wd.teclear('#codigo-remoto', '12345')
        self.wd.clic('#conectar')
        self.assertEqual(self.nota('#error-conectar'), ['El código tiene 6 dígitos.', 'falla'])
        self.assertEqual(self.llamadas('conectar'), [])

        # A code connection refused with only `clave` shows its sentence here.
        self.wd.js("__falso.respuestas.conectar = async () => { throw {mensaje: 'El código no es correcto.',"
                   " cuenta: false, clave: true, turno: false}; };")
        self.wd.teclear('#codigo-remoto', '6')
        self.wd.clic('#conectar')
        self.esperar("!document.getElementById('error-conectar').hidden")
        self.assertEqual(self.nota('#error-conectar'), ['El código no es correcto.', 'falla'])
        self.assertEqual(self.texto('#conectar'), 'Conectar')
        self.assertFalse(self.wd.js("return document.getElementById('conectar').disabled;"))
        self.assertFalse(self.wd.js("return document.getElementById('dialogo-clave').open;"))
        self.assertEqual(self.llamadas('conectar')[0]['codigo'], '123456')
        self.assertFalse(self.llamadas('conectar')[0]['desatendido'])

        # While it runs the button reads "Conectando…"; success opens the
        # session under the remembered name and remembers the time, never the code.
        self.wd.js("__falso.respuestas.conectar = (a) => new Promise((r) => { __falso.soltar = () => {"
                   " __falso.canales = a; r({nombre: 'pc-juan', ancho: 800, alto: 600, porServidor: true,"
                   " codec: 'jpeg', archivos: true, ctrlAltSupr: false}); }; });")
        self.wd.clic('#conectar')
        self.esperar("document.getElementById('conectar').textContent === 'Conectando…'")
        self.assertTrue(self.wd.js("return document.getElementById('conectar').disabled;"))
        self.wd.js('__falso.soltar();')
        self.esperar("!document.getElementById('sesion').hidden")
        self.assertEqual(self.texto('#nombre-remoto'), 'Mamá · por internet')
        self.assertTrue(self.oculto('#inicio'))
        self.assertEqual(self.wd.js("return document.getElementById('codigo-remoto').value;"), '')
        guardado = self.wd.js("return localStorage.getItem('vurno.conexiones');")
        self.assertNotIn('123456', guardado.replace('123456789', ''))
        self.assertGreater(json.loads(guardado)['123456789']['ultima'], 10 ** 12)
        self.foto('sesion-espera')

        # The session's end brings home back with the end text.
        self.wd.js("__falso.canales.fin.alMensaje('El otro equipo dejó de compartir.');")
        self.esperar("document.getElementById('sesion').hidden")
        self.assertEqual(self.nota('#error-conectar'), ['El otro equipo dejó de compartir.', 'normal'])
        self.assertFalse(self.oculto('#inicio'))

    def test_fallo_con_turno_abre_el_dialogo_del_tecnico(self):
        self.abrir(equipo={'empresa': {'nombre': 'Acme', 'grupo': None}, 'conCuentas': True, 'servidor': 'x.example'})
        self.wd.js("__falso.respuestas.conectar = async () => { throw {mensaje: 'Entra como técnico.',"
                   " cuenta: false, clave: false, turno: true}; };")
        self.wd.teclear('#direccion', '123456789')
        self.wd.teclear('#codigo-remoto', '123456')
        self.wd.clic('#conectar')
        self.esperar("document.getElementById('dialogo-turno').open")
        self.assertEqual(self.texto('#motivo-turno'), 'Entra como técnico.')
        self.assertEqual(self.texto('#empresa-turno'), 'Técnico · Acme')
        self.assertIsNone(self.nota('#error-conectar'))
        self.foto('dialogo-turno')

    # -- host card and host events ----------------------------------------------
    def test_sucesos_del_anfitrion(self):
        self.abrir(equipo={'compartiendo': True, 'servidor': 'vurno.example'})
        emitir = "__falso.emitir('anfitrion', arguments[0]);"
        self.wd.js(emitir, {'tipo': 'servidor', 'estado': 'enLinea', 'detalle': ''})
        self.assertEqual(self.texto('#estado-servidor'), 'Se puede entrar por internet')
        self.wd.js(emitir, {'tipo': 'conectado', 'visor': '<b>x</b>', 'direccion': '192.168.1.7'})
        self.assertEqual(self.texto('#estado-anfitrion'), '<b>x</b> (192.168.1.7) está viendo y controlando este equipo.')
        self.assertEqual(self.wd.js("return document.querySelectorAll('#estado-anfitrion b').length;"), 0)
        self.assertFalse(self.oculto('#cortar'))
        self.foto('anfitrion-conectado')
        casos = [
            ({'tipo': 'desconectado', 'visor': 'Ana', 'motivo': 'Dejó de compartir.'},
             ['Terminó la sesión con Ana. Dejó de compartir.', 'normal']),
            ({'tipo': 'rechazado', 'direccion': 'por internet', 'motivo': ''},
             ['Alguien intentó entrar por internet con un código equivocado.', 'aviso']),
            ({'tipo': 'rechazado', 'direccion': '10.0.0.9', 'motivo': ''},
             ['Alguien intentó entrar desde 10.0.0.9 con un código equivocado.', 'aviso']),
            ({'tipo': 'codigoNuevo', 'codigo': '551122'},
             ['Hubo varios intentos con códigos equivocados, así que el código cambió.', 'aviso']),
            ({'tipo': 'archivoRecibido', 'visor': 'Ana', 'nombre': '<i>a</i>.txt', 'ruta': '/tmp/a'},
             ['Ana te mandó «<i>a</i>.txt». Quedó en Descargas › Brelm Vurno.', 'normal']),
            ({'tipo': 'archivoLlevado', 'visor': 'Ana', 'nombre': 'b.txt'},
             ['Ana se llevó una copia de «b.txt».', 'normal']),
        ]
        for suceso, nota in casos:
            with self.subTest(tipo=suceso['tipo']):
                self.wd.js(emitir, suceso)
                self.assertEqual(self.nota('#nota-anfitrion'), nota)
        self.assertEqual(self.texto('#estado-anfitrion'), 'Esperando conexión…')
        self.assertTrue(self.oculto('#cortar'))
        self.assertEqual(self.texto('#codigo'), '551 122')
        self.assertFalse(self.oculto('#mostrar-recibidos'))
        self.wd.js(emitir, {'tipo': 'servidor', 'estado': 'sinConexion', 'detalle': 'Se cortó la conexión con el servidor.'})
        self.assertEqual(self.texto('#estado-servidor'), 'Sin conexión al servidor: solo en tu red')
        self.assertEqual(self.wd.js("return document.getElementById('estado-servidor').title;"),
                         'Se cortó la conexión con el servidor.')
        self.wd.js(emitir, {'tipo': 'servidor', 'estado': 'rechazado', 'detalle': 'Este equipo no puede registrarse.'})
        self.assertEqual(self.texto('#estado-servidor'), 'Este equipo no puede registrarse.')

    def test_compartir_y_cortar(self):
        self.abrir()
        self.wd.clic('.interruptor')
        self.esperar("!document.getElementById('credenciales').hidden")
        self.assertEqual(self.llamadas('compartir'), [{'activo': True}])
        self.assertEqual(self.texto('#mi-id'), '482 913 557')
        self.assertEqual(self.texto('#codigo'), '739 201')
        self.assertEqual(self.texto('#mis-direcciones'), 'En tu red: 192.168.1.20 · 10.8.0.2')
        self.assertEqual(self.texto('#estado-servidor'), 'Sin servidor: solo en tu red')
        self.foto('compartiendo')

        self.wd.js("__falso.emitir('anfitrion', {tipo: 'conectado', visor: 'Juan', direccion: 'por internet'});")
        self.wd.clic('#cortar')
        self.esperar("!document.getElementById('nota-anfitrion').hidden")
        self.assertEqual(self.nota('#nota-anfitrion'),
                         ['Cortaste la sesión. El código cambió: con el anterior ya no se puede entrar.', 'normal'])
        self.assertEqual(self.llamadas('compartir')[1:], [{'activo': False}, {'activo': True}])
        self.assertEqual(len(self.llamadas('renovar_codigo')), 1)
        self.assertEqual(self.texto('#codigo'), '850 312')
        self.assertTrue(self.wd.js("return document.getElementById('compartir').checked;"))

        self.wd.clic('.interruptor')
        self.esperar("document.getElementById('credenciales').hidden")
        self.assertEqual(self.texto('#estado-anfitrion'), 'Nadie puede conectarse a este equipo.')

        # With the port taken the switch goes back and the sentence shows.
        frase = 'Otro programa está usando el puerto 47800. Ciérralo y vuelve a intentar.'
        self.wd.js('__falso.respuestas.compartir = async () => { throw arguments[0]; };'.replace('arguments[0]', json.dumps(frase)))
        self.wd.clic('.interruptor')
        self.esperar("!document.getElementById('nota-anfitrion').hidden")
        self.assertEqual(self.nota('#nota-anfitrion'), [frase, 'falla'])
        self.assertFalse(self.wd.js("return document.getElementById('compartir').checked;"))
        self.assertFalse(self.wd.js("return document.getElementById('compartir').disabled;"))
        self.foto('compartir-falla')

    # -- remembered connections, search and presence -------------------------------
    def test_lista_vieja_migrada(self):
        self.abrir(almacen={'vurno.recientes': json.dumps(['a', 'b'])})
        self.assertEqual([(t['destino'], t['ultima'], t['etiqueta']) for t in self.tarjetas('#lista-recientes')],
                         [('a', None, 'En tu red'), ('b', None, 'En tu red')])
        self.assertEqual(self.texto('#titulo-recientes'), 'Recientes · 2')
        self.assertTrue(self.oculto('#sin-conexiones'))

    def test_busqueda_y_presencia(self):
        ahora = int(time.time() * 1000)
        almacen = {'vurno.conexiones': json.dumps({
            '111111111': {'destino': '111 111 111', 'ultima': ahora - 120000, 'nombre': 'Sala'},
            '222222222': {'destino': '222 222 222', 'ultima': ahora - 90000000},
            'pc-caja.local': {'destino': 'PC-Caja.local', 'ultima': ahora - 300000},
        })}
        self.abrir(equipo={'servidor': 'vurno.example'}, almacen=almacen, en_linea=['111 111 111'],
                   retenerPresencia=True)
        # Presence held back: ID cards show no dot, the address "En tu red".
        self.esperar("typeof __falso.soltarPresencia === 'function'")
        self.assertEqual(self.llamadas('en_linea'), [{'ids': ['111 111 111', '222 222 222']}])
        self.assertEqual([t['estado'] for t in self.tarjetas('#lista-recientes')], ['sin-saber', 'local', 'sin-saber'])
        self.assertEqual([t['etiqueta'] for t in self.tarjetas('#lista-recientes')], ['', 'En tu red', ''])
        self.assertTrue(self.oculto('#barra-conexiones'))
        tarjetas = self.tarjetas('#lista-recientes')
        self.assertEqual([t['nombre'] for t in tarjetas], ['Sala', 'Equipo en tu red', 'Equipo por ID'])
        self.assertEqual([t['ultima'] for t in tarjetas][:2], ['Última conexión: hace 2 min', 'Última conexión: hace 5 min'])
        self.assertEqual(tarjetas[2]['ultima'], 'Última conexión: ayer')
        self.wd.js('__falso.soltarPresencia();')
        self.esperar("document.querySelector('#lista-recientes .tarjeta').dataset.estado === 'en-linea'")
        self.assertEqual([(t['estado'], t['etiqueta']) for t in self.tarjetas('#lista-recientes')],
                         [('en-linea', 'En línea'), ('local', 'En tu red'), ('fuera', 'Desconectado')])
        self.foto('presencia')
        # Presence is asked again every 20 s.
        self.wd.js('__reloj.avanzar(19000);')
        self.assertEqual(len(self.llamadas('en_linea')), 1)
        self.wd.js('__reloj.avanzar(1000);')
        self.assertEqual(len(self.llamadas('en_linea')), 2)
        self.wd.js('__falso.soltarPresencia();')

        # A fourth item brings the search box; a search that matches nothing says so.
        self.wd.js("localStorage.setItem('vurno.conexiones', JSON.stringify({...JSON.parse(localStorage.getItem('vurno.conexiones')),"
                   " 'pc-sala.local': {destino: 'pc-sala.local', ultima: 7}}));")
        self.wd.js("__falso.emitir('turno-cerrado', '');")
        self.esperar("!document.getElementById('barra-conexiones').hidden")
        self.wd.teclear('#barra-conexiones', 'SALA')
        self.assertEqual([t['nombre'] for t in self.tarjetas('#lista-recientes')], ['Sala', 'Equipo en tu red'])
        self.assertEqual(self.texto('#titulo-recientes'), 'Recientes · 2 de 4')
        self.foto('busqueda')
        self.wd.teclear('#barra-conexiones', 'zzz')
        self.assertEqual(self.texto('#lista-recientes'), 'Ninguno coincide con la búsqueda.')
        self.assertEqual(self.texto('#titulo-recientes'), 'Recientes · 0 de 4')
        # Removing one leaves 3: the box hides and forgets its text.
        self.wd.js("document.getElementById('barra-conexiones').value = ''; document.getElementById('barra-conexiones')"
                   ".dispatchEvent(new Event('input'));")
        self.wd.clic('#lista-recientes .tarjeta:last-child .boton.fantasma')
        self.assertTrue(self.oculto('#barra-conexiones'))
        self.wd.js("localStorage.setItem('vurno.conexiones', JSON.stringify({...JSON.parse(localStorage.getItem('vurno.conexiones')),"
                   " 'x.local': {destino: 'x.local', ultima: 3}}));"
                   "document.getElementById('barra-conexiones').value = 'abc';")
        self.wd.clic('#lista-recientes .tarjeta:last-child .boton.fantasma')
        self.assertEqual(self.wd.js("return document.getElementById('barra-conexiones').value;"), '')

        # "Conectar" on a recent only prepares the form.
        self.wd.clic('#lista-recientes .tarjeta .boton.primario')
        self.assertEqual(self.wd.js("return document.getElementById('direccion').value;"), '111 111 111')
        self.assertEqual(self.nota('#error-conectar'), ['Escribe el código que te dicten desde ese equipo.', 'normal'])
        self.assertEqual(self.wd.js("return document.activeElement.id;"), 'codigo-remoto')
        self.assertEqual(len(self.llamadas('conectar')), 0)
        self.wd.s('POST', '/window/rect', {'width': 760, 'height': 560})
        self.foto('recientes-estrecha')

    def test_botones_de_tarjeta_no_llegan_a_la_tarjeta(self):
        self.abrir(almacen={'vurno.conexiones': json.dumps({
            'pc-a': {'destino': 'PC-A', 'ultima': 9}, 'pc-b': {'destino': 'PC-B', 'ultima': 8}})})
        self.wd.clic('#lista-recientes .tarjeta .lapiz')
        self.esperar("document.getElementById('dialogo-nombre').open")
        self.wd.js("document.getElementById('dialogo-nombre').close();")
        self.wd.clic('#lista-recientes .tarjeta .boton.fantasma')
        self.assertEqual([t['destino'] for t in self.tarjetas('#lista-recientes')], ['PC-B'])
        self.assertEqual(self.wd.js("return document.getElementById('direccion').value;"), '')
        self.assertIsNone(self.nota('#error-conectar'))
        # The card itself does what its main button does.
        self.wd.clic('#lista-recientes .tarjeta .tarjeta-nombre')
        self.assertEqual(self.wd.js("return document.getElementById('direccion').value;"), 'PC-B')

    def test_renombrar_reciente(self):
        self.abrir(almacen={'vurno.conexiones': json.dumps({'pc-a': {'destino': 'PC-A', 'ultima': 9}})})
        self.wd.clic('#lista-recientes .lapiz')
        self.esperar("document.getElementById('dialogo-nombre').open")
        self.assertEqual(self.texto('#titulo-nombre'), 'Ponle un nombre')
        self.assertEqual(self.texto('#texto-nombre'), 'Para reconocer PC-A. Queda guardado en este equipo.')
        self.foto('dialogo-nombre')
        self.wd.teclear('#campo-nombre', '  Caja  ')
        self.wd.clic('#guardar-nombre')
        self.esperar("!document.getElementById('dialogo-nombre').open")
        self.assertEqual(self.tarjetas('#lista-recientes')[0]['nombre'], 'Caja')
        self.assertEqual(json.loads(self.wd.js("return localStorage.getItem('vurno.conexiones');"))['pc-a']['nombre'], 'Caja')

    # -- own machines ----------------------------------------------------------
    PROPIOS = [{'id': '111 222 333', 'nombre': 'Casa', 'sistema': 'linux', 'recordada': False, 'grupo': None},
               {'id': '444 555 666', 'nombre': '<b>Portátil</b>', 'sistema': '', 'recordada': True, 'grupo': 'Ventas'}]

    def test_propios_clave_y_recarga(self):
        cuenta = {'cuenta': {'correo': 'ana@example.com', 'fundador': False}, 'conCuentas': True, 'servidor': 'vurno.example'}
        self.abrir(equipo=cuenta, propios=self.PROPIOS, en_linea=['111 222 333'])
        self.esperar("document.querySelector('#lista-propios .tarjeta[data-estado=\"en-linea\"]')")
        self.assertEqual(self.texto('#titulo-propios'), 'Tus equipos sin código · 2')
        self.assertEqual(self.texto('#cuenta-texto'), 'ana@example.com')
        self.assertEqual(self.texto('#boton-cuenta'), 'Salir')
        self.assertEqual([t['destino'] for t in self.tarjetas('#lista-propios')], ['111 222 333', '444 555 666 · Ventas'])
        self.assertEqual(self.wd.js("return document.querySelectorAll('#lista-propios b').length;"), 0)
        self.assertEqual(self.llamadas('en_linea'), [{'ids': ['111 222 333', '444 555 666']}])
        self.foto('propios')
        self.wd.s('POST', '/window/rect', {'width': 760, 'height': 560})
        self.foto('propios-estrecha')
        self.wd.s('POST', '/window/rect', {'width': 1200, 'height': 780})

        # Focus within 15 s of the last load does nothing; later it reloads once.
        self.assertEqual(len(self.llamadas('equipos_propios')), 1)
        self.wd.js('__falso.foco(true);')
        self.wd.js('__reloj.avanzar(16000); __falso.foco(true); __falso.foco(true);')
        self.esperar("__falso.llamadas('equipos_propios').length === 2")
        self.wd.js('__falso.foco(false);')
        self.assertEqual(len(self.llamadas('equipos_propios')), 2)
        self.wd.js('__reloj.avanzar(5 * 60 * 1000);')
        self.esperar("__falso.llamadas('equipos_propios').length === 3")

        # No remembered password: the dialog opens without an error.
        self.wd.js("__falso.respuestas.conectar = async (a) => { if (a.codigo !== 'buena') throw {mensaje: a.codigo ?"
                   " 'Esa clave no es la de ese equipo.' : 'Escribe la clave de ese equipo.', cuenta: false, clave: true,"
                   " turno: false}; return {nombre: 'casa-pc', ancho: 1, alto: 1, porServidor: true, codec: 'jpeg',"
                   " archivos: false, ctrlAltSupr: false}; };")
        self.wd.clic('#lista-propios .tarjeta .boton.primario')
        self.esperar("document.getElementById('dialogo-clave').open")
        self.assertEqual(self.llamadas('conectar')[-1]['desatendido'], True)
        self.assertEqual(self.llamadas('conectar')[-1]['codigo'], '')
        self.assertEqual(self.texto('#titulo-clave'), 'Entrar a Casa')
        self.assertIsNone(self.nota('#nota-clave'))
        self.assertIsNone(self.nota('#error-conectar'))
        self.assertTrue(self.wd.js("return document.getElementById('recordar-clave').checked;"))
        self.foto('dialogo-clave')

        # A wrong password keeps the dialog open, with the error.
        self.wd.teclear('#clave-equipo', 'mala')
        self.wd.clic('#boton-clave')
        self.esperar("!document.getElementById('nota-clave').hidden")
        self.assertEqual(self.nota('#nota-clave'), ['Esa clave no es la de ese equipo.', 'falla'])
        self.assertTrue(self.wd.js("return document.getElementById('dialogo-clave').open;"))
        self.assertFalse(self.wd.js("return document.getElementById('boton-clave').disabled;"))
        self.foto('dialogo-clave-error')

        self.wd.js("document.getElementById('clave-equipo').value = '';")
        self.wd.teclear('#clave-equipo', 'buena')
        self.wd.clic('#boton-clave')
        self.esperar("!document.getElementById('sesion').hidden")
        self.assertFalse(self.wd.js("return document.getElementById('dialogo-clave').open;"))
        self.assertEqual(self.llamadas('conectar')[-1]['recordar'], True)
        self.assertEqual(self.texto('#nombre-remoto'), 'Casa · por internet')
        self.assertNotIn('buena', self.wd.js("return JSON.stringify(localStorage);"))
        # While the session screen shows, neither presence nor machines are asked.
        antes = (len(self.llamadas('en_linea')), len(self.llamadas('equipos_propios')))
        self.wd.js('__reloj.avanzar(6 * 60 * 1000); __falso.foco(true);')
        self.assertEqual((len(self.llamadas('en_linea')), len(self.llamadas('equipos_propios'))), antes)
        self.wd.clic('#desconectar')
        self.esperar("document.getElementById('sesion').hidden")
        self.assertEqual(self.nota('#error-conectar'), ['Cerraste la sesión.', 'normal'])
        self.esperar("__falso.llamadas('en_linea').length > arguments[0]", antes[0])

        # Renaming an own machine goes to the account; a refusal stays in the dialog.
        self.wd.js("__falso.respuestas.renombrar_propio = async () => { throw 'Ese nombre es muy largo.'; };")
        self.wd.clic('#lista-propios .lapiz')
        self.esperar("document.getElementById('dialogo-nombre').open")
        self.assertEqual(self.texto('#titulo-nombre'), 'Cambiar «Casa»')
        self.assertEqual(self.texto('#texto-nombre'),
                         'Para reconocer 111 222 333. Queda en tu cuenta: lo vas a ver así desde todos tus equipos.')
        self.wd.clic('#guardar-nombre')
        self.esperar("!document.getElementById('nota-nombre').hidden")
        self.assertEqual(self.nota('#nota-nombre'), ['Ese nombre es muy largo.', 'falla'])
        self.assertFalse(self.wd.js("return document.getElementById('guardar-nombre').disabled;"))
        self.wd.js("__falso.respuestas.renombrar_propio = async (a) => a.nombre.toUpperCase();")
        self.wd.js("document.getElementById('campo-nombre').value = ' casa nueva ';")
        self.wd.clic('#guardar-nombre')
        self.esperar("!document.getElementById('dialogo-nombre').open")
        self.assertEqual(self.llamadas('renombrar_propio')[-1], {'id': '111 222 333', 'nombre': 'casa nueva'})
        self.assertEqual(self.tarjetas('#lista-propios')[0]['nombre'], 'CASA NUEVA')

        # Logging out empties the own machines and says unattended access went off.
        self.wd.js('__falso.equipo.desatendido = true;')
        self.wd.js("__falso.emitir('turno-cerrado', '');")
        self.esperar("document.querySelector('#lista-propios .tarjeta') === null")
        self.wd.js('__falso.equipo.cuenta = {correo: "ana@example.com", fundador: false};')
        self.wd.js("__falso.emitir('turno-cerrado', '');")
        self.wd.clic('#boton-cuenta')
        self.esperar("document.getElementById('cuenta-texto').textContent === 'Sin cuenta'")
        self.assertTrue(self.oculto('#propios'))
        self.assertEqual(self.nota('#nota-anfitrion'),
                         ['Saliste de tu cuenta, así que se apagó el acceso desatendido de este equipo.', 'normal'])

    def test_empresa_y_turno(self):
        empresa = {'empresa': {'nombre': 'Acme', 'grupo': 'Soporte'}, 'conCuentas': True, 'servidor': 'vurno.example'}
        self.abrir(equipo=empresa)
        self.assertEqual(self.texto('#titulo-propios'), 'Equipos de Acme')
        self.assertIn('Entra como técnico para ver los equipos de Acme', self.texto('#lista-propios'))
        self.assertTrue(self.oculto('#sin-conexiones'))
        self.assertEqual(self.texto('#cuenta-texto'), 'Equipo de Acme')
        self.assertEqual(self.wd.js("return document.getElementById('ayuda-propios').dataset.pagina;"),
                         'ayuda/desatendido#tecnicos')
        self.foto('empresa')

        tecnico = {**empresa, 'tecnico': {'correo': 'tec@acme.example', 'rol': 'Técnica', 'empresa': 'Acme', 'vence': 1}}
        self.abrir(equipo=tecnico, propios=[{'id': '777 888 999', 'nombre': 'Caja 1', 'sistema': '', 'recordada': False,
                                             'grupo': 'Tiendas'}])
        self.esperar("document.querySelector('#lista-propios .tarjeta')")
        self.assertEqual(self.texto('#cuenta-texto'), 'Técnica de Acme · tec@acme.example')
        self.assertEqual(self.texto('#titulo-propios'), 'Equipos de Acme · 1')
        self.assertEqual(self.wd.js("return document.querySelectorAll('#lista-propios .lapiz').length;"), 0)
        self.foto('tecnico')

        # 30 minutes without activity close the period; activity postpones it.
        self.wd.js('__reloj.avanzar(29 * 60 * 1000);')
        self.wd.js("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'a'}));")
        self.wd.js('__reloj.avanzar(29 * 60 * 1000);')
        self.assertEqual(self.llamadas('cerrar_turno'), [])
        self.wd.js('__reloj.avanzar(2 * 60 * 1000);')
        self.esperar("__falso.llamadas('cerrar_turno').length === 1")
        self.esperar("!document.getElementById('error-conectar').hidden")
        self.assertEqual(self.nota('#error-conectar'), [
            'Se cerró tu turno por 30 minutos sin usar Brelm Vurno. Para volver, entra con tu correo y tu clave.', 'normal'])
        self.assertEqual(self.texto('#cuenta-texto'), 'Equipo de Acme')


def main():
    global ENTORNO
    with Entorno() as entorno:
        ENTORNO = entorno
        programa = unittest.main(argv=[sys.argv[0], '-v'], exit=False)
    sys.exit(0 if programa.result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
