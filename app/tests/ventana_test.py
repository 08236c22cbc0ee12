"""The real window under Xvfb and openbox, driven through WebKitWebDriver."""
import base64
import hashlib
import http.server
import os
import threading
import unittest

from ventana.escritorio import PAGINA, ConVentana, esperar

FRASE_SIN_RESPUESTA = "Error interno: el comando terminó sin responder."


def fnv1a(datos):
    h = 2166136261
    for c in datos:
        h = ((h ^ c) * 16777619) & 0xFFFFFFFF
    return h


class Ventana(ConVentana):
    escritorio_nombre = "ventana"

    def test_la_pagina_muestra_nombre_y_version(self):
        v = self.vurno
        texto = esperar(lambda: v.driver.execute_script("return document.getElementById('version').textContent"))
        self.assertEqual(texto, "v0.15.0")
        # The page's own title; the name from the bridge is checked with the window operations.
        self.assertEqual(v.driver.execute_script("return document.title"), "Brelm Vurno")
        self.assertEqual(v.driver.current_url, "vurno://app/index.html")
        v.captura("inicio")
        v.pagina_png("inicio")

    def test_ajustes_frescos_escritos_al_abrir(self):
        import json
        ruta = os.path.join(self.escritorio.env["XDG_CONFIG_HOME"], "com.brelmit.vurno", "ajustes.json")
        with open(ruta) as f:
            ajustes = json.load(f)
        self.assertEqual(list(ajustes), ["identidad", "servidor", "cuenta", "desatendido", "empresa"])
        ident, ficha = ajustes["identidad"].split(" ")
        self.assertTrue(100000000 <= int(ident) <= 999999999)
        self.assertRegex(ficha, "^[0-9a-f]{64}$")

    def test_contexto_seguro_con_webcodecs(self):
        r = self.vurno.driver.execute_script(
            "return [window.isSecureContext, typeof VideoDecoder, typeof createImageBitmap]")
        self.assertEqual(r, [True, "function", "function"])

    def test_la_politica_nombra_la_huella_del_guion_servido(self):
        # The engine reports the policy it enforces with each violation.
        politica = self.vurno.guion(
            "document.addEventListener('securitypolicyviolation', (e) => hecho(e.originalPolicy), {once: true});"
            "const s = document.createElement('script'); s.textContent = 'window.__inyectado = 1;';"
            "document.body.appendChild(s);")
        guiones = [n for n in os.listdir(os.path.join(PAGINA, "assets")) if n.endswith(".js")]
        self.assertEqual(len(guiones), 1)
        with open(os.path.join(PAGINA, "assets", guiones[0]), "rb") as f:
            huella = "'sha256-%s'" % base64.b64encode(hashlib.sha256(f.read()).digest()).decode()
        self.assertIn("script-src", politica)
        self.assertIn(huella, politica.split("script-src", 1)[1])
        self.assertIn("connect-src vurno://app/canal/", politica)
        # The injected inline script did not run.
        self.assertIsNone(self.vurno.driver.execute_script("return window.__inyectado"))
        src = self.vurno.driver.execute_script("return document.querySelector('script').getAttribute('src')")
        self.assertEqual(src, "/assets/" + guiones[0])

    def test_solo_se_sirven_rutas_exactas(self):
        casos = [("/favicon.svg", "carga"), ("/Favicon.svg", "error"), ("/favicon.sv", "error"),
                 ("/favicon.svg/", "error"), ("//favicon.svg", "error"), ("/assets/", "error")]
        for ruta, esperado in casos:
            with self.subTest(ruta=ruta):
                r = self.vurno.guion(
                    "const i = new Image(); i.onload = () => hecho('carga'); i.onerror = () => hecho('error');"
                    "i.src = arguments[0];", ruta)
                self.assertEqual(r, esperado)

    def test_nada_sale_hacia_la_red(self):
        pedidos = []

        class Registro(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                pedidos.append(self.path)
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(b"{}")

            def log_message(self, *a):
                pass

        servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Registro)
        hilo = threading.Thread(target=servidor.serve_forever, daemon=True)
        hilo.start()
        try:
            base = "http://127.0.0.1:%d" % servidor.server_address[1]
            r = self.vurno.guion(
                "const base = arguments[0]; const fuera = [];"
                "try { await fetch(base + '/fetch'); fuera.push('fetch'); } catch (e) {}"
                "await new Promise((listo) => { const i = new Image(); i.onload = () => { fuera.push('img'); listo(); };"
                "  i.onerror = listo; i.src = base + '/img.png'; });"
                "try { await fetch('/index.html'); fuera.push('propio'); } catch (e) {}"
                "hecho(fuera);", base)
            self.assertEqual(r, [])
            self.assertEqual(pedidos, [])
            # Navigation away from our scheme is refused too.
            self.vurno.driver.execute_script("window.location.href = arguments[0];", base + "/nav")
            esperar(lambda: pedidos, 1)
            self.assertEqual(pedidos, [])
            self.assertEqual(self.vurno.driver.current_url, "vurno://app/index.html")
        finally:
            servidor.shutdown()

    def test_operaciones_de_ventana(self):
        v = self.vurno
        op = ("window.webkit.messageHandlers.vurno.postMessage(JSON.stringify({tipo: 'ventana', op: arguments[0],"
              " argumentos: arguments[1] || {}})).then((t) => hecho(JSON.parse(t)));")
        self.assertEqual(v.guion(op, "version"), {"ok": "0.15.0"})
        self.assertEqual(v.guion(op, "nombre"), {"ok": "Brelm Vurno"})
        for fuera in ["cerrar", "close", "leerArchivo", "ponerTamano", ""]:
            with self.subTest(op=fuera):
                self.assertEqual(v.guion(op, fuera), {"error": "La ventana no permite «%s»." % fuera})
        self.assertEqual(v.guion(op, "esPantallaCompleta"), {"ok": False})
        self.assertEqual(v.guion(op, "ponerPantallaCompleta", {"activa": True}), {"ok": None})
        esperar(lambda: v.guion(op, "esPantallaCompleta") == {"ok": True}, 10)
        self.assertEqual(v.guion(op, "esPantallaCompleta"), {"ok": True})
        v.guion(op, "ponerPantallaCompleta", {"activa": False})
        esperar(lambda: v.guion(op, "esPantallaCompleta") == {"ok": False}, 10)
        self.assertEqual(v.guion(op, "esPantallaCompleta"), {"ok": False})
        # The window is still there after every refused operation.
        self.assertTrue(v.ventana_x())

    def test_tamanos_de_la_ventana(self):
        v = self.vurno
        estado = self.escritorio.ejecutar(["xprop", "-id", v.ventana_x(), "_NET_WM_STATE"])
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", estado)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", estado)
        ancho, alto = v.geometria()
        self.assertEqual(ancho, 1920)
        self.assertGreater(alto, 1000)
        v.captura("maximizada")
        try:
            v.invocar("prueba_restaurar")
            self.assertEqual(esperar(lambda: v.geometria() == (1000, 700) and v.geometria(), 10), (1000, 700))
            v.captura("restaurada")
            self.escritorio.ejecutar(["xdotool", "windowsize", v.ventana_x(), "400", "300"])
            esperar(lambda: v.geometria() != (1000, 700), 3)
            self.assertEqual(v.geometria(), (760, 560))
            minimo = self.escritorio.ejecutar(["xwininfo", "-size", "-id", v.ventana_x()])
            self.assertIn("minimum size: 760 by 560", minimo)
        finally:
            self.escritorio.ejecutar(["xdotool", "windowsize", v.ventana_x(), "1000", "700"])


class Soltar(ConVentana):
    escritorio_nombre = "soltar"

    def soltar(self, rutas):
        """Drags `rutas` from our XDND source onto the middle of the window."""
        self.escritorio.soltar(rutas)

    def test_el_foco_llega_a_la_pagina(self):
        import subprocess
        v = self.vurno
        v.guion("window.__foco = []; window.__vurno.api.ventana.alCambiarFoco((f) => window.__foco.push(f))"
                ".then(() => hecho());")
        ventana = v.ventana_x()
        otra = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "ventana",
                                                                  "origen_arrastre.py")],
                                env=self.escritorio.env, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(otra.stdout.readline().strip(), "listo")
            self.escritorio.ejecutar(["xdotool", "search", "--name", "origen-arrastre", "windowactivate", "--sync"])
            self.assertTrue(esperar(lambda: False in v.driver.execute_script("return window.__foco"), 10))
            self.escritorio.ejecutar(["xdotool", "windowactivate", "--sync", ventana])
            self.assertTrue(esperar(lambda: v.driver.execute_script("return window.__foco")[-1:] == [True], 10))
        finally:
            otra.kill()
            otra.wait()

    def test_nueve_soltadas_guardan_las_ocho_ultimas(self):
        v = self.vurno
        v.guion("window.__soltar = []; window.__vurno.api.alSoltar((e) => window.__soltar.push(e)).then(() => hecho());")
        carpeta = self.escritorio.carpeta
        todas = []
        for i in range(9):
            rutas = [os.path.join(carpeta, "archivo %d ñ.txt" % i)] + ([os.path.join(carpeta, "otro%d" % i)] if i == 0 else [])
            todas.append(rutas)
            self.soltar(rutas)
            esperar(lambda: len(v.invocar("prueba_soltados")) >= min(i + 1, 8), 10)
        v.captura("soltadas")
        self.assertEqual(v.invocar("prueba_soltados"), todas[1:])
        eventos = v.driver.execute_script("return window.__soltar")
        tipos = [e["tipo"] for e in eventos]
        self.assertEqual(tipos.count("drop"), 9)
        self.assertEqual(tipos[0], "enter")
        self.assertIn("over", tipos)
        self.assertNotIn("leave", tipos)
        caidas = [e for e in eventos if e["tipo"] == "drop"]
        self.assertEqual([e["rutas"] for e in caidas], todas)
        self.assertTrue(all(isinstance(e["x"], int) and isinstance(e["y"], int) for e in caidas))


class Puente(ConVentana):
    escritorio_nombre = "puente"

    def test_una_respuesta_por_llamada(self):
        v = self.vurno
        casos = [
            ("prueba_eco", {"valor": {"a": [1, None, True]}}, ["ok", {"a": [1, None, True]}]),
            ("prueba_error", {"valor": "Esa frase."}, ["error", "Esa frase."]),
            ("prueba_error", {"valor": {"mensaje": "m", "cuenta": False, "clave": True, "turno": False}},
             ["error", {"mensaje": "m", "cuenta": False, "clave": True, "turno": False}]),
            ("prueba_doble", {}, ["ok", 1]),
            ("prueba_sin_respuesta", {}, ["error", FRASE_SIN_RESPUESTA]),
            ("prueba_tarea", {"valor": 7}, ["ok", {"valor": 7, "enElPool": True}]),
            ("no_existe", {}, ["error", "El comando no_existe no existe."]),
            ("Equipo", {}, ["error", "El comando Equipo no existe."]),
        ]
        for nombre, args, esperado in casos:
            with self.subTest(nombre=nombre):
                self.assertEqual(v.llamar(nombre, args), esperado)

    def test_comandos_del_programa_desde_la_pagina(self):
        v = self.vurno
        equipo = v.invocar("equipo")
        self.assertRegex(equipo["codigo"], "^[0-9]{6}$")
        self.assertEqual(equipo["sistema"], "linux")
        self.assertEqual(v.invocar("permisos"), {"pantalla": True, "accesibilidad": True})
        self.assertEqual(v.llamar("abrir_como_administrador"),
                         ["error", "Abrir como administrador es solo para Windows."])
        self.assertEqual(v.llamar("ctrl_alt_supr"), ["error", "No hay una sesión abierta."])

    def test_mensajes_malformados(self):
        r = self.vurno.guion(
            "const m = window.webkit.messageHandlers.vurno; const fuera = [];"
            "for (const x of ['no es json', '[]', '{\"tipo\": 3}', '{\"tipo\": \"comando\"}',"
            "  '{\"tipo\": \"comando\", \"nombre\": \"prueba_eco\", \"argumentos\": []}']) {"
            "  fuera.push(JSON.parse(await m.postMessage(x)).error); }"
            "try { await m.postMessage({no: 'texto'}); fuera.push('?'); } catch (e) { fuera.push('x'); }"
            "hecho(fuera);")
        self.assertEqual(r[:5], ["La página mandó un mensaje que no es JSON.", "La página mandó un mensaje sin tipo.",
                                 "La página mandó un mensaje sin tipo.", "La página llamó a un comando sin nombre.",
                                 "Los argumentos del comando prueba_eco no son un objeto."])

    def test_textos_llegan_sin_cambios(self):
        textos = ['comillas " y \' y \\', "</script><script>window.__x=1</script>", "línea\u2028párrafo\u2029",
                  "emoji 👩🏽‍💻 🇨🇱", "nulo \u0000 fin", "${`plantilla`}"]
        v = self.vurno
        for t in textos:
            with self.subTest(texto=t):
                self.assertEqual(v.invocar("prueba_eco", {"valor": t}), t)
        # The same texts as events and as channel messages, through puente.js.
        r = v.guion(
            "const { escuchar, Canal, invocar } = window.__vurno.api;"
            "const vistos = []; await escuchar('e-prueba', (c) => vistos.push(c));"
            "for (const t of arguments[0]) await invocar('prueba_evento', {nombre: 'e-prueba', carga: t});"
            "const canal = new Canal((m) => vistos.push(m));"
            "await invocar('prueba_canal', {canal, mensajes: arguments[0]});"
            "await new Promise((r) => setTimeout(r, 200));"
            "hecho(vistos);", textos)
        self.assertEqual(r, textos + textos)
        self.assertIsNone(v.driver.execute_script("return window.__x"))

    def test_orden_desde_tres_hilos(self):
        r = self.vurno.guion(
            "const { Canal, invocar } = window.__vurno.api; const vistos = [];"
            "const canal = new Canal((m) => vistos.push(m));"
            "const orden = await invocar('prueba_hilos', {canal, cuantos: 300});"
            "const fin = Date.now() + 20000;"
            "while (vistos.length < orden.length && Date.now() < fin) await new Promise((r) => setTimeout(r, 20));"
            "hecho([orden, vistos]);")
        orden, vistos = r
        self.assertEqual(len(orden), 900)
        self.assertEqual(vistos, orden)

    def test_canal_cerrado_no_recibe(self):
        r = self.vurno.guion(
            "const { Canal, invocar } = window.__vurno.api; const vistos = [];"
            "const canal = new Canal((m) => vistos.push(m));"
            "const antes = await invocar('prueba_canal', {canal, mensajes: [1]});"
            "await new Promise((r) => setTimeout(r, 100)); canal.cerrar();"
            "await new Promise((r) => setTimeout(r, 100));"
            "const despues = await invocar('prueba_canal', {canal, mensajes: [2]});"
            "await new Promise((r) => setTimeout(r, 100));"
            "hecho([antes, despues, vistos]);")
        antes, despues, vistos = r
        self.assertEqual(antes, [True])
        self.assertEqual(despues, [False])
        self.assertEqual(vistos, [1])

    def test_una_pagina_que_no_lee_cuesta_un_cuadro(self):
        # Twenty JPEG pictures while the page reads nothing: it then gets
        # only the newest.
        r = self.vurno.guion(
            "const { Canal, invocar } = window.__vurno.api; const vistos = [];"
            "const fnv = (b) => { let h = 2166136261; for (const c of new Uint8Array(b)) {"
            "  h = Math.imul(h ^ c, 16777619) >>> 0; } return h; };"
            "const canal = new Canal((m) => vistos.push({largo: m.byteLength, huella: fnv(m)}));"
            "const leer = canal.leerBinario; canal.leerBinario = async () => {};"
            "const esperado = await invocar('prueba_binario', {canal, tipo: 0, largos: Array(20).fill(100000)});"
            "await new Promise((r) => setTimeout(r, 300));"
            "leer.call(canal);"
            "const fin = Date.now() + 10000;"
            "while (vistos.length < 1 && Date.now() < fin) await new Promise((r) => setTimeout(r, 20));"
            "await new Promise((r) => setTimeout(r, 300));"
            "canal.cerrar(); hecho([esperado, vistos]);")
        esperado, vistos = r
        self.assertEqual(vistos, [esperado[-1]])

    def test_cuadros_binarios(self):
        largos = [0, 1, 1024 * 1024, 256]
        r = self.vurno.guion(
            "const { Canal, invocar } = window.__vurno.api; const vistos = [];"
            "const fnv = (b) => { let h = 2166136261; for (const c of new Uint8Array(b)) {"
            "  h = Math.imul(h ^ c, 16777619) >>> 0; } return h; };"
            "const canal = new Canal((m) => vistos.push({tipo: m instanceof ArrayBuffer, largo: m.byteLength,"
            "  huella: fnv(m)}));"
            "const esperado = await invocar('prueba_binario', {canal, largos: arguments[0]});"
            "const fin = Date.now() + 20000;"
            "while (vistos.length < esperado.length && Date.now() < fin) await new Promise((r) => setTimeout(r, 20));"
            "canal.cerrar(); hecho([esperado, vistos]);", largos)
        esperado, vistos = r
        self.assertEqual([e["largo"] for e in esperado], largos)
        self.assertEqual(vistos, [{"tipo": True, **e} for e in esperado])
        # The 256-byte message holds every byte value.
        todos = bytes(255 - j for j in range(256))
        self.assertEqual(esperado[3]["huella"], fnv1a(todos))


if __name__ == "__main__":
    unittest.main(verbosity=2)
