// The session view's rules that need no page: frame messages, the codec of
// an H.264 key unit, pointer position, wheel steps, keys and the meter.

// Durations of the session view, in milliseconds (the video step in µs).
export const tiemposSesion = {
  pausaClave: 500,
  medidor: 1000,
  pasoVideo: 33333,
};

// Kind byte of a "cuadros" message.
export const TIPO_JPEG = 0;
export const TIPO_DELTA = 1;
export const TIPO_CLAVE = 2;
export const TIPO_DIRECTO = 3;

// Past this many units waiting in the video decoder, deltas are dropped
// until a key unit: a slow decoder must not fall further behind the screen.
export const colaVideoMaxima = 8;
// Decoding errors without a single picture before H.264 is no longer offered.
export const fallosVideoMaximos = 3;

export const CODEC_JPEG = 1;
export const CODEC_H264 = 2;

export const pasoRueda = 40;
// Wheel delta modes: pixels, lines, pages.
export const multiplicadoresRueda = [1, pasoRueda, 400];

// Modifier keys by code, with the event flag that says they are down.
export const teclasModificadoras = {
  ShiftLeft: 'shiftKey',
  ShiftRight: 'shiftKey',
  ControlLeft: 'ctrlKey',
  ControlRight: 'ctrlKey',
  AltLeft: 'altKey',
  AltRight: 'altKey',
  MetaLeft: 'metaKey',
  MetaRight: 'metaKey',
};

// Older names some engines still give (WebKitGTK calls the Super keys
// OSLeft and OSRight); the other side knows the keys by their current names.
export const codigosAntiguos = { OSLeft: 'MetaLeft', OSRight: 'MetaRight' };

export function codigoDeTecla(code) {
  return codigosAntiguos[code] ?? code;
}

export const textosBloqueo = {
  administrador:
    'Esa ventana es de administrador y Windows no deja controlarla desde aquí. Pídele a la otra persona que haga el clic, o que toque «Abrir como administrador» en su Brelm Vurno: la sesión se corta y te da un código nuevo.',
  protegida:
    'Windows le está mostrando un aviso de permisos o la pantalla de bloqueo, que no se ven desde aquí. Pídele a la otra persona que lo conteste.',
};

export const textosSesion = {
  cerraste: 'Cerraste la sesión.',
  espera: 'Esperando la primera imagen…',
  porInternet: ' · por internet',
  sinArchivos: 'Ese equipo tiene una versión de Brelm Vurno sin archivos.',
  cuadroRaro: 'cuadro en un formato desconocido: ',
  tipoRaro: 'cuadro de un tipo desconocido: ',
  sinDibujar: 'cuadro que no se pudo dibujar',
  videoPerdido: 'el video se perdió',
  sinCtrlAltSupr: 'no se pudo pedir Ctrl+Alt+Supr',
};

// The codec bits this engine can decode: H.264 only when the engine says
// it decodes the stream the host sends (baseline 4.0 at up to 1600x1040).
export async function probarCodecs(Decodificador) {
  if (typeof Decodificador !== 'function' || typeof Decodificador.isConfigSupported !== 'function') {
    return CODEC_JPEG;
  }
  try {
    const r = await Decodificador.isConfigSupported({ codec: 'avc1.42E028', codedWidth: 1600, codedHeight: 1040 });
    return r && r.supported === true ? CODEC_JPEG | CODEC_H264 : CODEC_JPEG;
  } catch {
    return CODEC_JPEG;
  }
}

function nombreDeTipo(valor) {
  if (valor === null) return 'null';
  if (typeof valor === 'object') return valor.constructor?.name || 'object';
  return typeof valor;
}

// A channel message as its own bytes: a buffer (kept), a typed array
// (copied, since its buffer may be reused) or a list of byte numbers.
export function bytesDeCuadro(mensaje) {
  if (mensaje instanceof ArrayBuffer) return new Uint8Array(mensaje);
  if (ArrayBuffer.isView(mensaje)) {
    return new Uint8Array(mensaje.buffer.slice(mensaje.byteOffset, mensaje.byteOffset + mensaje.byteLength));
  }
  if (Array.isArray(mensaje) && mensaje.every((n) => Number.isInteger(n) && n >= 0 && n <= 255)) {
    return Uint8Array.from(mensaje);
  }
  throw new Error(textosSesion.cuadroRaro + nombreDeTipo(mensaje));
}

function hex2(n) {
  return n.toString(16).padStart(2, '0');
}

// "avc1.PPCCLL" from the first sequence parameter set of an Annex B unit,
// or null when the unit holds none.
export function codecDeSps(unidad) {
  for (let p = 0; p + 6 < unidad.length; p++) {
    if (unidad[p] === 0 && unidad[p + 1] === 0 && unidad[p + 2] === 1 && (unidad[p + 3] & 0x1f) === 7) {
      return 'avc1.' + hex2(unidad[p + 4]) + hex2(unidad[p + 5]) + hex2(unidad[p + 6]);
    }
  }
  return null;
}

// The bytes of the unit's first sequence parameter set, as a text to
// compare with the last one, or null without one.
export function spsDeUnidad(unidad) {
  for (let p = 0; p + 3 < unidad.length; p++) {
    if (unidad[p] === 0 && unidad[p + 1] === 0 && unidad[p + 2] === 1 && (unidad[p + 3] & 0x1f) === 7) {
      let fin = p + 3;
      while (fin + 2 < unidad.length && !(unidad[fin] === 0 && unidad[fin + 1] === 0 && unidad[fin + 2] <= 1)) fin++;
      if (fin + 2 >= unidad.length) fin = unidad.length;
      return Array.from(unidad.subarray(p + 3, fin), hex2).join('');
    }
  }
  return null;
}

function entre0y1(v) {
  return Math.min(1, Math.max(0, v));
}

// The pointer as fractions of the canvas's displayed rectangle, or null
// while the canvas takes no room.
export function posicionEn(rect, x, y) {
  if (!rect || !(rect.width > 0) || !(rect.height > 0)) return null;
  return { x: entre0y1((x - rect.left) / rect.width), y: entre0y1((y - rect.top) / rect.height) };
}

// The form that decides whether a move is worth sending.
export function textoPosicion(p) {
  return p.x.toFixed(4) + ',' + p.y.toFixed(4);
}

// Each browser button's bit in a mouse event's `buttons`.
const bitsBotones = [1, 4, 2, 8, 16];

// Whether a press (or release) event really pressed (or let go) its
// button. WebKitGTK gives the mouse's back and forward buttons as a press
// of the main button while `buttons` holds nothing: sent as they come, they
// would click on the other side. Events without `buttons` count as real.
export function botonCambia(ev, presionado) {
  const bit = bitsBotones[ev.button];
  if (typeof ev.buttons !== 'number' || bit === undefined) return true;
  return ((ev.buttons & bit) !== 0) === presionado;
}

// Wheel distance in pixels for one wheel event.
export function distanciaRueda(ev) {
  const m = multiplicadoresRueda[ev.deltaMode] ?? 1;
  return { x: (ev.deltaX || 0) * m, y: (ev.deltaY || 0) * m };
}

// Takes the whole 40-pixel steps out of `rueda` (towards zero) and returns
// them; what is left stays for later.
export function tomarPasos(rueda) {
  const dx = Math.trunc(rueda.x / pasoRueda) || 0;
  const dy = Math.trunc(rueda.y / pasoRueda) || 0;
  rueda.x -= dx * pasoRueda;
  rueda.y -= dy * pasoRueda;
  return { dx, dy };
}

// The meter line: codec, picture size once shown, traffic of the last
// second, and the path.
export function textoMedidas({ codec, hayImagen, ancho, alto, cuadros, bytes, directa, porServidor }) {
  const partes = [codec === 'h264' ? 'H.264' : 'JPEG'];
  if (hayImagen) partes.push(ancho + '×' + alto);
  if (cuadros > 0) partes.push(cuadros + ' cps · ' + ((bytes * 8) / 1e6).toFixed(1) + ' Mbit/s');
  else partes.push('pantalla quieta');
  if (directa) partes.push('directa');
  else if (porServidor) partes.push('por el servidor');
  return partes.join(' · ');
}
