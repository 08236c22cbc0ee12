// The page's half of the frame benchmarks, on the window's own bridge:
//   "canal": messages from the back end, each carrying its number and its
//     send time; the page notes when each reached its handler.
//   "dibujar": encoded frames from the back end through the session view
//     with the engine's decoders; the page counts what it drew.
import { invocar, Canal } from './js/puente.js';
import { VistaSesion } from './js/sesion_vista.js';
import { probarCodecs } from './js/sesion_reglas.js';

const caso = JSON.parse(decodeURIComponent(location.hash.slice(1)));
const reloj = () => performance.timeOrigin + performance.now();
const esperar = (ms) => new Promise((z) => setTimeout(z, ms));
const r = { caso };

async function canal() {
  const llegadas = [];
  let fin;
  const hecho = new Promise((z) => (fin = z));
  const c = new Canal((buf) => {
    const t = reloj();
    const v = new DataView(buf);
    llegadas.push([v.getUint32(1, true), t - v.getFloat64(5, true), t]);
    if (v.getUint32(1, true) === caso.cantidad - 1) fin();
  });
  await invocar('banco_cuadros', { canal: c });
  await Promise.race([hecho, esperar(caso.plazo)]);
  c.cerrar();
  r.llegadas = llegadas;
}

async function dibujar() {
  const lienzo = document.getElementById('pantalla');
  let dibujados = 0;
  let fin;
  const hecho = new Promise((z) => (fin = z));
  const entorno = {
    invocar: (n, a) => invocar(n, a),
    Canal,
    ventana: window,
    ahora: () => performance.now(),
    cadaTanto: (f, ms) => setInterval(f, ms),
    pararTanto: (i) => clearInterval(i),
    porCuadro: (f) => requestAnimationFrame(f),
    cancelarCuadro: (i) => cancelAnimationFrame(i),
    luego: (f) => setTimeout(f, 0),
    decodificarImagen: (b) => createImageBitmap(new Blob([b], { type: 'image/jpeg' })),
    Decodificador: globalThis.VideoDecoder,
    Trozo: globalThis.EncodedVideoChunk,
    avisar: (...a) => console.warn(...a),
    codecs: () => probarCodecs(globalThis.VideoDecoder),
  };
  const vista = new VistaSesion(lienzo, {}, entorno);
  const lienzo2d = vista.lienzo2d.bind(vista);
  vista.lienzo2d = () => {
    const c = lienzo2d();
    return { drawImage: (...a) => (dibujados++, c.drawImage(...a)) };
  };
  await vista.conectar('banco', '', (texto) => fin(texto));
  const t0 = reloj();
  await hecho;
  // What is still in the decoder lands within a few frames.
  await esperar(100);
  r.dibujados = dibujados;
  r.segundos = (reloj() - t0) / 1000;
}

try {
  if (caso.modo === 'canal') await canal();
  else await dibujar();
} catch (e) {
  r.excepcion = String(e && e.stack ? e.stack : e);
}
webkit.messageHandlers.prueba.postMessage(JSON.stringify(r));
