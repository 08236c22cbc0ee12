// Text forms the page shows: locale, codes, sizes, dates and destinations.
// Nothing here touches the document, so the tests run it under node.

export const idiomaPorOmision = 'es-419';

// The first preferred language that is a Spanish variant, else neutral
// Latin-American Spanish.
export function elegirIdioma(preferidos, uno) {
  const lista = Array.isArray(preferidos) && preferidos.length > 0 ? preferidos : [uno];
  const hallado = lista.find((l) => typeof l === 'string' && l.toLowerCase().startsWith('es'));
  return hallado ?? idiomaPorOmision;
}

export const idioma = elegirIdioma(globalThis.navigator?.languages, globalThis.navigator?.language);

// "123456" as "123 456".
export function formatearCodigo(texto) {
  const t = String(texto ?? '');
  return t.length > 3 ? `${t.slice(0, 3)} ${t.slice(3)}` : t;
}

export function digitos(texto) {
  return String(texto ?? '').replace(/\D/g, '');
}

// What a code field shows after an input: its digits, at most 6, grouped.
export function formatearCampoCodigo(texto) {
  return formatearCodigo(digitos(texto).slice(0, 6));
}

// What the destination field shows after an input: a text of digits and
// blanks is an ID being typed (at most 9 digits in groups of three); any other
// text is an address or a host name and stays as typed.
export function formatearDestinoTecleado(texto) {
  const t = String(texto ?? '');
  if (!/^[\d\s]*$/.test(t)) return t;
  const d = digitos(t).slice(0, 9);
  return d.match(/\d{1,3}/g)?.join(' ') ?? '';
}

const unidades = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatearTamano(bytes, locale = idioma) {
  let valor = Number(bytes);
  if (!Number.isFinite(valor) || valor < 0) valor = 0;
  let u = 0;
  while (valor >= 1000 && u < unidades.length - 1) {
    valor /= 1024;
    u += 1;
  }
  const fraccion = u > 0 && valor < 10 ? 1 : 0;
  const numero = new Intl.NumberFormat(locale, { maximumFractionDigits: fraccion }).format(valor);
  return `${numero} ${unidades[u]}`;
}

// Day number and short month name, as on a machine card.
export function formatearFecha(ms, locale = idioma) {
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short' }).format(new Date(ms));
}

// A stored time below this means that no time is known (migrated entries
// keep their old order with small numbers).
export const tiempoReal = 1e12;

export function textoUltimaConexion(ultima, ahora = Date.now(), locale = idioma) {
  if (typeof ultima !== 'number' || !(ultima >= tiempoReal)) return 'Sin conexiones desde aquí todavía';
  const s = (ahora - ultima) / 1000;
  if (s < 60) return 'Última conexión: recién';
  if (s < 3600) return `Última conexión: hace ${Math.round(s / 60)} min`;
  if (s < 86400) return `Última conexión: hace ${Math.round(s / 3600)} h`;
  if (s < 172800) return 'Última conexión: ayer';
  if (s < 604800) return `Última conexión: hace ${Math.round(s / 86400)} días`;
  return `Última conexión: ${formatearFecha(ultima, locale)}`;
}

// Destinations: a device ID (9 digits, blanks allowed) or an address.
export function esId(texto) {
  return /^\d{9}$/.test(String(texto ?? '').replace(/\s/g, ''));
}

export function destinoVisible(texto) {
  const t = String(texto ?? '');
  if (esId(t)) return formatearDestinoTecleado(digitos(t));
  return t.trim();
}

export function normalizarDestino(texto) {
  const t = String(texto ?? '');
  if (esId(t)) return digitos(t);
  return t.trim().toLowerCase();
}

// A peer's names reach the page as they were sent; shown with their
// direction overrides and isolates, "foto<U+202E>gpj.desktop" would read as a
// picture. Only what is shown loses them: a listed name still names its file.
export function nombreVisible(texto) {
  return String(texto ?? '').replace(/[\u202A-\u202E\u2066-\u2069]/g, '_');
}
