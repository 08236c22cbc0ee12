// Remembered connections in the page's web storage, and the rules that pick,
// filter and label the machine cards. Only destinations, times and local
// names are ever stored: never a code or a password.
import { esId, destinoVisible, normalizarDestino } from './formato.js';

const claveConexiones = 'vurno.conexiones';
const claveVieja = 'vurno.recientes';
export const maxRecientes = 8;

let almacen = null;
try {
  almacen = globalThis.localStorage ?? null;
} catch {
  almacen = null;
}

// Tests hand in a storage of their own.
export function usarAlmacen(nuevo) {
  almacen = nuevo;
}

function esObjeto(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Keeps the well-formed records only, keyed by their normalised destination.
function limpiarConexiones(valor) {
  const limpio = Object.create(null);
  if (!esObjeto(valor)) return limpio;
  for (const registro of Object.values(valor)) {
    if (!esObjeto(registro) || typeof registro.destino !== 'string') continue;
    const clave = normalizarDestino(registro.destino);
    if (!clave) continue;
    const bueno = { destino: destinoVisible(registro.destino) };
    if (typeof registro.ultima === 'number' && Number.isFinite(registro.ultima)) bueno.ultima = registro.ultima;
    if (typeof registro.nombre === 'string' && registro.nombre.trim()) bueno.nombre = registro.nombre;
    limpio[clave] = bueno;
  }
  return limpio;
}

// The older store is a list of destinations, newest first: its order
// survives as small `ultima` values, which no card shows as a time.
function migrarLista(lista) {
  const migrado = Object.create(null);
  if (!Array.isArray(lista)) return migrado;
  lista.forEach((texto, i) => {
    if (typeof texto !== 'string') return;
    const clave = normalizarDestino(texto);
    if (!clave || clave in migrado) return;
    migrado[clave] = { destino: destinoVisible(texto), ultima: lista.length - i };
  });
  return migrado;
}

export function leerConexiones() {
  try {
    const texto = almacen.getItem(claveConexiones);
    if (texto !== null) return limpiarConexiones(JSON.parse(texto));
    const viejo = almacen.getItem(claveVieja);
    return migrarLista(viejo === null ? [] : JSON.parse(viejo));
  } catch {
    return Object.create(null);
  }
}

export function guardarConexiones(conexiones) {
  try {
    almacen.setItem(claveConexiones, JSON.stringify(conexiones));
  } catch {
    // A full or blocked storage only loses the memory of a connection.
  }
}

// Merges `ultima` and `nombre` into the destination's record; an empty name
// removes the local name. Other fields are never stored.
export function anotarConexion(destino, campos = {}) {
  const clave = normalizarDestino(destino);
  if (!clave) return;
  const todas = leerConexiones();
  const registro = { ...todas[clave], destino: destinoVisible(destino) };
  if ('ultima' in campos && typeof campos.ultima === 'number') registro.ultima = campos.ultima;
  if ('nombre' in campos) {
    const nombre = typeof campos.nombre === 'string' ? campos.nombre.trim() : '';
    if (nombre) registro.nombre = nombre;
    else delete registro.nombre;
  }
  todas[clave] = registro;
  guardarConexiones(todas);
}

export function olvidarConexion(destino) {
  const todas = leerConexiones();
  delete todas[normalizarDestino(destino)];
  guardarConexiones(todas);
}

export function buscarConexion(destino) {
  return leerConexiones()[normalizarDestino(destino)] ?? null;
}

// The remembered destinations that are not own machines, newest first.
export function listarRecientes(idsPropios = []) {
  const propias = new Set(idsPropios.map(normalizarDestino));
  return Object.entries(leerConexiones())
    .filter(([clave]) => !propias.has(clave))
    .map(([clave, registro]) => ({ clave, ...registro }))
    .sort((a, b) => (b.ultima ?? 0) - (a.ultima ?? 0))
    .slice(0, maxRecientes);
}

// The IDs whose presence is asked: own machines first, then the IDs among
// the eight newest remembered destinations of all, own machines included.
export function idsPresencia(idsPropios) {
  const ids = [...idsPropios];
  const vistos = new Set(ids.map(normalizarDestino));
  for (const r of listarRecientes()) {
    if (!esId(r.destino) || vistos.has(normalizarDestino(r.destino))) continue;
    vistos.add(normalizarDestino(r.destino));
    ids.push(destinoVisible(r.destino));
  }
  return ids;
}

export function presencia(destino, sabida, enLinea) {
  if (!esId(destino)) return 'local';
  if (!sabida) return 'sin-saber';
  return enLinea.has(destinoVisible(destino)) ? 'en-linea' : 'fuera';
}

export const etiquetasPresencia = {
  'en-linea': 'En línea',
  fuera: 'Desconectado',
  local: 'En tu red',
  'sin-saber': '',
};

function sinBlancos(texto) {
  return String(texto ?? '').toLowerCase().replace(/\s/g, '');
}

export function coincideBusqueda(busqueda, campos) {
  const buscado = sinBlancos(busqueda);
  if (!buscado) return true;
  return campos.some((c) => c && sinBlancos(c).includes(buscado));
}

// " · 5", or " · 2 de 5" when the search hides some.
export function sufijoCuenta(mostrados, total) {
  return mostrados < total ? ` · ${mostrados} de ${total}` : ` · ${total}`;
}
