"""The two-window session measured: the end-to-end suite's rig (two real
`vurno` windows, each on its own desktop and network namespace, the
rendezvous and account doubles on the bridge) with an animated window of
ours on the host's screen. For the session by address, through the relay
and on the direct path it measures

  - the frames drawn per second on the viewer page's canvas (every drawImage
    on it over a few seconds), and
  - the input latency: a key press in the viewer's page (the event's own
    time) to the moment our X client on the host gets the key, both on the
    machine's wall clock, and
  - the screen's latency: a square our X client paints on the host's screen
    (the time it drew it) to the moment the viewer's page has drawn it on
    its canvas (the canvas read after each drawing until that pixel shows
    the square's colour), on the same clock.

Writes the figures as Google Benchmark JSON (BM_Extremo/<path>) to the file
given, for scripts/bench_informe.py to print beside the session view's own
bridge figures of the same run.

Usage: extremo_bench.py <salida.json>, with VURNO_PROGRAMA (a test build of
the program: it needs --automation, --stun and --ca-de-prueba) and VURNO_BANCO_EXTREMO
set as for the suite. Needs root for the namespaces; without them it says so
and writes nothing."""
import json
import os
import statistics
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "tests"))

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402

from extremo_test import ANCHO_ANFITRION, Extremo, Testigo  # noqa: E402

SEGUNDOS = 5.0  # counting frames
TECLAS = 30
MARCAS = 30
# Square colours: the animation's shades always have full red, these none.
COLORES_MARCA = [("#00c800", (0, 200, 0)), ("#0000dc", (0, 0, 220)), ("#00c8c8", (0, 200, 200))]
CERCA = 60  # per channel, for what the codec leaves of a flat colour
# Counts what the page draws on the session's canvas.
CONTAR_DIBUJOS = """
if (!window.__dibujos) {
  window.__dibujos = {n: 0};
  const dibujar = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...a) {
    const r = dibujar.apply(this, a);
    if (this.canvas && this.canvas.id === 'pantalla') {
      window.__dibujos.n += 1;
      leer(this.canvas);
    }
    return r;
  };
  // The square being waited for: after each drawing, the canvas pixel at
  // its centre is read until it shows the square's colour.
  window.__marca = null;
  const leer = function (lienzo) {
    const m = window.__marca;
    if (!m || m.t !== null) return;
    const x = Math.floor(m.x * lienzo.width), y = Math.floor(m.y * lienzo.height);
    const p = lienzo.getContext('2d').getImageData(x, y, 1, 1).data;
    if (Math.abs(p[0] - m.rgb[0]) < m.cerca && Math.abs(p[1] - m.rgb[1]) < m.cerca &&
        Math.abs(p[2] - m.rgb[2]) < m.cerca) m.t = performance.timeOrigin + performance.now();
  };
  window.__teclas = [];
  document.addEventListener('keydown', (e) => window.__teclas.push(performance.timeOrigin + e.timeStamp), true);
}
return true;
"""

resultados = []


def percentil(valores, p):
    v = sorted(valores)
    return v[min(len(v) - 1, int(p * len(v)))]


class Medicion(Extremo):
    def medir(self, camino, testigo):
        a, v = self.anfitrion, self.visor
        self.esperar_que(v, "document.getElementById('pantalla').width > 1")
        v.vurno.driver.execute_script(CONTAR_DIBUJOS)
        # Frames drawn while the host's screen keeps changing.
        n0, t0 = v.js("window.__dibujos.n"), time.monotonic()
        time.sleep(SEGUNDOS)
        n1, t1 = v.js("window.__dibujos.n"), time.monotonic()
        cuadros = (n1 - n0) / (t1 - t0)
        medidas = v.js("document.getElementById('medidas').textContent")

        # Focus on our window on the host (a click on it), then keys one by one.
        lienzo = v.vurno.driver.find_element("css selector", "#pantalla")
        caja = v.js("(() => { const c = document.getElementById('pantalla'); const r = c.getBoundingClientRect();"
                    " return [r.width, r.height, c.width, c.height]; })()")
        escala_x, escala_y = caja[0] / ANCHO_ANFITRION, caja[1] / (ANCHO_ANFITRION * caja[3] / caja[2])
        ActionChains(v.vurno.driver).move_to_element_with_offset(
            lienzo, int(200 * escala_x - caja[0] / 2), int(150 * escala_y - caja[1] / 2)).click().perform()
        self.assertIsNotNone(testigo.esperar(lambda l: l.startswith("pulsa 1 ")), "el clic no llegó al anfitrión")
        latencias = []
        for _ in range(TECLAS):
            antes = v.js("window.__teclas.length")
            ActionChains(v.vurno.driver).send_keys("a").perform()
            linea = testigo.esperar(lambda l: l.startswith("tecla a "))
            self.assertIsNotNone(linea, "la tecla no llegó al anfitrión")
            pagina = v.js("window.__teclas.length > arguments[0] && window.__teclas[arguments[0]]", antes)
            self.assertTrue(pagina, "la página no vio la tecla")
            latencias.append((float(linea.split()[2]) - pagina / 1000.0) * 1000.0)
        # Squares painted on the host until the page has drawn each.
        pantalla = []
        alto_anfitrion = ANCHO_ANFITRION * caja[3] / caja[2]
        for i in range(MARCAS):
            texto, rgb = COLORES_MARCA[i % len(COLORES_MARCA)]
            v.vurno.driver.execute_script(
                "window.__marca = {x: arguments[0], y: arguments[1], rgb: arguments[2], cerca: arguments[3], t: null};",
                20 / ANCHO_ANFITRION, 20 / alto_anfitrion, list(rgb), CERCA)
            testigo.marcar(texto)
            linea = testigo.esperar(lambda l: l.startswith("pintado "))
            self.assertIsNotNone(linea, "el anfitrión no pintó la marca")
            fin = time.monotonic() + 10
            while time.monotonic() < fin and not v.js("window.__marca.t"):
                time.sleep(0.005)
            dibujado = v.js("window.__marca.t")
            self.assertTrue(dibujado, "la página no dibujó la marca " + texto)
            pantalla.append(dibujado - float(linea.split()[1]) * 1000.0)
            # Another phase of the host's frame loop for the next square.
            time.sleep(0.05 + 0.033 * (i % 7) / 7)
        a.foto("banco-" + camino)
        v.foto("banco-" + camino)
        resultados.append({
            "name": "BM_Extremo/" + camino,
            "run_name": "BM_Extremo/" + camino,
            "run_type": "iteration",
            "iterations": 1,
            "real_time": 1000.0 / cuadros if cuadros > 0 else 0.0,
            "cpu_time": 0.0,
            "time_unit": "ms",
            "items_per_second": cuadros,
            "tecla_p50_ms": statistics.median(latencias),
            "tecla_p90_ms": percentil(latencias, 0.9),
            "tecla_max_ms": max(latencias),
            "pantalla_p50_ms": statistics.median(pantalla),
            "pantalla_p90_ms": percentil(pantalla, 0.9),
            "pantalla_max_ms": max(pantalla),
            "h264": 1.0 if medidas.startswith("H.264") else 0.0,
        })
        sys.stderr.write("[extremo] %s: %.1f cuadros/s, tecla p50 %.1f ms, pantalla p50 %.1f ms; %s\n"
                         % (camino, cuadros, statistics.median(latencias), statistics.median(pantalla), medidas))
        v.click("#desconectar")
        self.esperar_texto(v, "#error-conectar", "Cerraste la sesión.")

    def test_medir(self):
        a, v = self.anfitrion, self.visor
        testigo = Testigo(a.escritorio, 800, 600, animar=True)
        self.addCleanup(testigo.cerrar)
        self.assertEqual(testigo.esperar(lambda l: l == "listo"), "listo")

        self.abrir_sesion()
        self.medir("direccion", testigo)

        codigo = self.por_internet()
        self.conectar_por_id(codigo, directo=False)
        self.esperar_texto(v, "#medidas", "por el servidor")
        self.medir("relevo", testigo)

        self.conectar_por_id(codigo, directo=True)
        self.esperar_texto(v, "#medidas", "directa")
        self.medir("directa", testigo)
        self.compartir(False)


def main():
    if len(sys.argv) != 2:
        sys.exit("uso: extremo_bench.py <salida.json>")
    salida = sys.argv[1]
    prueba = unittest.TestLoader().loadTestsFromName("test_medir", Medicion)
    r = unittest.TextTestRunner(verbosity=1).run(prueba)
    if r.skipped and not resultados:
        sys.stderr.write("[extremo] sin medir: %s\n" % r.skipped[0][1])
        return 0
    if not r.wasSuccessful():
        return 1
    with open(salida, "w") as f:
        json.dump({"context": {"executable": "extremo_bench.py"}, "benchmarks": resultados}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
