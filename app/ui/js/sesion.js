// The session view joined to the page: the engine's decoders, the bridge,
// the window. The page calls prepararSesion once at load, then
// vistaSesion.conectar(...) and abrirSesion(...) from its connect form.
import { invocar, Canal, ventana } from './puente.js';
import { probarCodecs } from './sesion_reglas.js';
import { VistaSesion } from './sesion_vista.js';
import { PantallaSesion, buscarElementosSesion } from './sesion_pantalla.js';

// Probed once, when the page loads.
export const codecsPosibles = probarCodecs(globalThis.VideoDecoder);

export let vistaSesion = null;
let pantallaSesion = null;

function avisarEnConsola(...partes) {
  console.warn(...partes);
}

function decodificarJpeg(bytes) {
  return createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
}

// `porId`: the page's element lookup. `ganchos`: see PantallaSesion.
export function prepararSesion(porId, ganchos = {}) {
  const el = buscarElementosSesion(porId);
  const entorno = {
    invocar,
    Canal,
    ventana: globalThis,
    ahora: () => performance.now(),
    cadaTanto: (f, ms) => setInterval(f, ms),
    pararTanto: (id) => clearInterval(id),
    porCuadro: (f) => requestAnimationFrame(f),
    cancelarCuadro: (id) => cancelAnimationFrame(id),
    luego: (f) => setTimeout(f, 0),
    decodificarImagen: decodificarJpeg,
    Decodificador: globalThis.VideoDecoder,
    Trozo: globalThis.EncodedVideoChunk,
    avisar: avisarEnConsola,
    codecs: () => codecsPosibles,
  };
  vistaSesion = new VistaSesion(
    el.pantalla,
    {
      alPrimeraImagen: () => pantallaSesion.primeraImagen(),
      alMedir: (texto) => pantallaSesion.medir(texto),
      alEvento: (evento) => ganchos.panelArchivos?.evento(evento),
      alBloqueo: (motivo) => pantallaSesion.mostrarBloqueo(motivo),
    },
    entorno,
  );
  pantallaSesion = new PantallaSesion(el, vistaSesion, { invocar, ventana, avisar: avisarEnConsola }, ganchos);
  return vistaSesion;
}

// Shows the session screen for a `conectar` reply.
export function abrirSesion(respuesta, nombre) {
  pantallaSesion.abrir(respuesta, nombre ?? respuesta.nombre);
}

// The end callback the home screen passes to vistaSesion.conectar.
export function terminarSesion(texto) {
  pantallaSesion.terminar(texto);
}

export function mostrarBloqueo(motivo) {
  pantallaSesion.mostrarBloqueo(motivo);
}
