// What the files panel decides without the document: joining remote paths,
// merging transfer events and the texts of a transfer row. The tests run it
// under node.
import { formatearTamano, nombreVisible } from './formato.js';

export const textosArchivos = {
  vacia: 'Esta carpeta está vacía.',
  sinTransferencias: 'Todavía no se ha mandado ni traído nada.',
  traer: 'Traer a Descargas › Brelm Vurno',
  traido: 'Está en tus Descargas › Brelm Vurno',
  fallo: 'No se pudo.',
};

export function sinArchivos(nombre) {
  return `${nombre} tiene una versión de Brelm Vurno sin archivos: hay que actualizarla.`;
}

// A folder written with backslashes only joins with a backslash.
export function unirRuta(carpeta, nombre) {
  const c = String(carpeta ?? '');
  const separador = c.includes('\\') && !c.includes('/') ? '\\' : '/';
  return c.endsWith(separador) ? c + nombre : c + separador + nombre;
}

// The folder that holds a received file: "Mostrar" opens that folder, never
// the file itself.
export function carpetaDe(ruta) {
  const r = String(ruta ?? '');
  const corte = Math.max(r.lastIndexOf('/'), r.lastIndexOf('\\'));
  if (corte < 0) return '';
  return corte === 0 ? r.slice(0, 1) : r.slice(0, corte);
}

function bytes(valor) {
  const n = Number(valor);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

function textoONulo(valor) {
  return typeof valor === 'string' && valor ? valor : null;
}

// The record of a transfer after one "archivo" event: a finished transfer
// counts its whole size as done, so its bar ends full.
export function fusionarTransferencia(vieja, evento) {
  const estado = String(evento?.estado ?? '');
  const total = vieja ? vieja.total : bytes(evento?.total);
  const avance = estado === 'avance';
  return {
    id: evento.id,
    nombre: textoONulo(evento?.nombre) ?? vieja?.nombre ?? 'archivo',
    haciaAlla: vieja ? vieja.haciaAlla : evento?.haciaAlla === true,
    estado,
    hecho: avance ? bytes(evento.hecho) : total,
    total: avance ? bytes(evento.total) : total,
    ruta: textoONulo(evento?.ruta),
    error: textoONulo(evento?.error),
  };
}

export function porcentaje(t) {
  if (t.total !== 0) return Math.min(100, (t.hecho / t.total) * 100);
  return t.estado === 'listo' ? 100 : 0;
}

export function detalleTransferencia(t, nombreOtro, locale) {
  if (t.estado === 'avance') {
    return `${Math.floor(porcentaje(t))} % · ${formatearTamano(t.hecho, locale)} de ${formatearTamano(t.total, locale)}`;
  }
  if (t.estado === 'listo') return t.haciaAlla ? `Llegó a ${nombreOtro}, en Descargas › Brelm Vurno` : textosArchivos.traido;
  return t.error ?? textosArchivos.fallo;
}

// The row's name and tooltip: an arrow for the direction.
export function rotuloTransferencia(t, nombreOtro) {
  return t.haciaAlla
    ? { texto: `↑ ${nombreVisible(t.nombre)}`, titulo: `A ${nombreVisible(nombreOtro)}` }
    : { texto: `↓ ${nombreVisible(t.nombre)}`, titulo: `De ${nombreVisible(nombreOtro)}` };
}
