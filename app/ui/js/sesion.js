// The session view joined to the page: the engine's decoders, the bridge,
// the window, the page's elements and the home screen. The page calls
// instalarSesion once at start, then vistaSesion.conectar(...) and
// abrirSesion(...) from its connect form, with terminarSesion as the end
// callback.
import { invocar, Canal, ventana } from './puente.js';
import { porId, ponerNota } from './comun.js';
import { mostrarConexiones, consultarPresencia } from './inicio.js';
import { probarCodecs } from './sesion_reglas.js';
import { VistaSesion } from './sesion_vista.js';
import { PantallaSesion, buscarElementosSesion } from './sesion_pantalla.js';

// Probed once, when the page loads.
export const codecsPosibles = probarCodecs(globalThis.VideoDecoder);

// What the session screen asks of the rest of the page; the files panel
// sets `panelArchivos` (preparar, cerrar, alternar, evento) and
// `aceptarSoltados` (bool) when it exists.
export const ganchosSesion = {
  ponerNota,
  mostrarConexiones,
  consultarPresencia,
  panelArchivos: null,
  aceptarSoltados: null,
};

function avisarEnConsola(...partes) {
  console.warn(...partes);
}

const elementosSesion = buscarElementosSesion(porId);

export const vistaSesion = new VistaSesion(
  elementosSesion.pantalla,
  {
    alPrimeraImagen: () => pantallaSesion.primeraImagen(),
    alMedir: (texto) => pantallaSesion.medir(texto),
    alEvento: (evento) => ganchosSesion.panelArchivos?.evento(evento),
    alBloqueo: (motivo) => pantallaSesion.mostrarBloqueo(motivo),
  },
  {
    invocar,
    Canal,
    ventana: globalThis,
    ahora: () => performance.now(),
    cadaTanto: (f, ms) => setInterval(f, ms),
    pararTanto: (id) => clearInterval(id),
    porCuadro: (f) => requestAnimationFrame(f),
    cancelarCuadro: (id) => cancelAnimationFrame(id),
    luego: (f) => setTimeout(f, 0),
    despues: (f, ms) => setTimeout(f, ms),
    cancelarDespues: (id) => clearTimeout(id),
    decodificarImagen: (bytes) => createImageBitmap(new Blob([bytes], { type: 'image/jpeg' })),
    Decodificador: globalThis.VideoDecoder,
    Trozo: globalThis.EncodedVideoChunk,
    avisar: avisarEnConsola,
    codecs: () => codecsPosibles,
  },
);

const pantallaSesion = new PantallaSesion(
  elementosSesion,
  vistaSesion,
  { invocar, ventana, avisar: avisarEnConsola },
  ganchosSesion,
);

// The session bar's buttons; once, at start.
export function instalarSesion() {
  pantallaSesion.instalar();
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
