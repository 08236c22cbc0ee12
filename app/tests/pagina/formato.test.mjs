import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  elegirIdioma, formatearCodigo, formatearCampoCodigo, formatearDestinoTecleado, formatearTamano,
  textoUltimaConexion, esId, destinoVisible, normalizarDestino, nombreVisible,
} from '../../ui/js/formato.js';

test('idioma: the first Spanish preference, else es-419', () => {
  const casos = [
    [['en-US', 'es-CL'], undefined, 'es-CL'],
    [['en-US'], undefined, 'es-419'],
    [[], 'ES-es', 'ES-es'],
    [undefined, undefined, 'es-419'],
    [['et-EE', 'es'], undefined, 'es'],
  ];
  for (const [lista, uno, esperado] of casos) assert.equal(elegirIdioma(lista, uno), esperado, String(lista));
});

test('sizes', () => {
  const casos = [
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1 KB'],
    [1536, '1,5 KB'],
    [10240, '10 KB'],
    [1023 * 1024, '1 MB'],
    [5 * 1024 ** 3, '5 GB'],
    [1024 ** 4 * 2000, '2.000 TB'],
  ];
  for (const [bytes, esperado] of casos) assert.equal(formatearTamano(bytes, 'es-CL'), esperado, String(bytes));
  assert.equal(formatearTamano(1536, 'en-US'), '1.5 KB');
});

test('code fields keep six digits, grouped', () => {
  const casos = [['12a3456', '123 456'], ['1234567', '123 456'], ['12', '12'], ['123', '123'], ['1234', '123 4'], ['', ''], ['abc', '']];
  for (const [tecleado, esperado] of casos) assert.equal(formatearCampoCodigo(tecleado), esperado, tecleado);
  assert.equal(formatearCodigo('482913'), '482 913');
});

test('destination typing', () => {
  const casos = [
    ['12345', '123 45'],
    ['1234567890', '123 456 789'],
    ['123 456 789', '123 456 789'],
    ['  12  3', '123'],
    ['pc-oficina', 'pc-oficina'],
    ['192.168.1.20', '192.168.1.20'],
    ['', ''],
  ];
  for (const [tecleado, esperado] of casos) assert.equal(formatearDestinoTecleado(tecleado), esperado, tecleado);
});

test('destination forms', () => {
  const casos = [
    // text, esId, visible, key
    ['123 456 789', true, '123 456 789', '123456789'],
    ['123456789', true, '123 456 789', '123456789'],
    [' 12345 6789 ', true, '123 456 789', '123456789'],
    ['12345678', false, '12345678', '12345678'],
    ['PC-Oficina.local ', false, 'PC-Oficina.local', 'pc-oficina.local'],
  ];
  for (const [texto, id, visible, clave] of casos) {
    assert.equal(esId(texto), id, texto);
    assert.equal(destinoVisible(texto), visible, texto);
    assert.equal(normalizarDestino(texto), clave, texto);
  }
});

test('last-connection text at each boundary', () => {
  const ahora = Date.UTC(2026, 11, 31, 12, 0, 0);
  const hace = (s) => ahora - s * 1000;
  const casos = [
    [undefined, 'Sin conexiones desde aquí todavía'],
    [3, 'Sin conexiones desde aquí todavía'],
    [hace(0), 'Última conexión: recién'],
    [hace(59), 'Última conexión: recién'],
    [hace(60), 'Última conexión: hace 1 min'],
    [hace(89), 'Última conexión: hace 1 min'],
    [hace(90), 'Última conexión: hace 2 min'],
    [hace(3599), 'Última conexión: hace 60 min'],
    [hace(3600), 'Última conexión: hace 1 h'],
    [hace(86399), 'Última conexión: hace 24 h'],
    [hace(86400), 'Última conexión: ayer'],
    [hace(172799), 'Última conexión: ayer'],
    [hace(172800), 'Última conexión: hace 2 días'],
    [hace(604799), 'Última conexión: hace 7 días'],
    [Date.UTC(2026, 11, 24, 11, 0, 0), 'Última conexión: 24 dic'],
  ];
  for (const [ultima, esperado] of casos) {
    assert.equal(textoUltimaConexion(ultima, ahora, 'es-CL').replace(/\.$/, ''), esperado, String(ultima));
  }
});

test('nombreVisible: a peer\'s direction controls are shown as "_"', () => {
  const casos = [
    ['foto\u202egpj.desktop', 'foto_gpj.desktop'],
    ['\u202a\u202b\u202c\u202d\u202e', '_____'],
    ['a\u2066b\u2067c\u2068d\u2069', 'a_b_c_d_'],
    // Letters of right-to-left scripts and ordinary marks stay.
    ['ملف.txt', 'ملف.txt'],
    ['año «2027».pdf', 'año «2027».pdf'],
    [undefined, ''],
  ];
  for (const [entrada, esperado] of casos) assert.equal(nombreVisible(entrada), esperado, String(entrada));
});
