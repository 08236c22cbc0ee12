import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  usarAlmacen, leerConexiones, anotarConexion, olvidarConexion, buscarConexion, listarRecientes,
  idsPresencia, presencia, coincideBusqueda, sufijoCuenta, maxRecientes,
} from '../../ui/js/conexiones.js';

class AlmacenPrueba {
  constructor(inicial = {}) { this.datos = new Map(Object.entries(inicial)); }
  getItem(k) { return this.datos.has(k) ? this.datos.get(k) : null; }
  setItem(k, v) { this.datos.set(k, String(v)); }
}

let almacenPrueba;
beforeEach(() => {
  almacenPrueba = new AlmacenPrueba();
  usarAlmacen(almacenPrueba);
});

test('one entry per destination, display form kept', () => {
  anotarConexion('123 456 789', { ultima: 1_700_000_000_000 });
  anotarConexion('123456789', { ultima: 1_700_000_100_000 });
  anotarConexion('PC-Oficina.local ', { ultima: 1_700_000_200_000 });
  assert.deepEqual(Object.keys(leerConexiones()).sort(), ['123456789', 'pc-oficina.local']);
  assert.equal(buscarConexion('123456789').ultima, 1_700_000_100_000);
  assert.equal(buscarConexion('pc-oficina.local').destino, 'PC-Oficina.local');
  assert.equal(buscarConexion('123456789').destino, '123 456 789');
});

test('names: merged, an empty name removes it, other fields never stored', () => {
  anotarConexion('pc-sala', { ultima: 1_700_000_000_000 });
  anotarConexion('pc-sala', { nombre: '  Sala  ' });
  assert.deepEqual({ ...buscarConexion('pc-sala') }, { destino: 'pc-sala', ultima: 1_700_000_000_000, nombre: 'Sala' });
  anotarConexion('pc-sala', { nombre: '' });
  assert.deepEqual({ ...buscarConexion('pc-sala') }, { destino: 'pc-sala', ultima: 1_700_000_000_000 });
  anotarConexion('pc-sala', { codigo: '123456', clave: 'secreta' });
  const guardado = almacenPrueba.getItem('vurno.conexiones');
  assert.ok(!guardado.includes('123456') && !guardado.includes('secreta'), guardado);
  olvidarConexion('PC-SALA');
  assert.equal(buscarConexion('pc-sala'), null);
});

test('the old list migrates in its order, without times, and stays until the next write', () => {
  almacenPrueba.setItem('vurno.recientes', JSON.stringify(['a', 'b']));
  const recientes = listarRecientes();
  assert.deepEqual(recientes.map((r) => r.destino), ['a', 'b']);
  assert.ok(recientes.every((r) => r.ultima < 1e12));
  assert.equal(almacenPrueba.getItem('vurno.conexiones'), null);
  anotarConexion('c', { ultima: 1_700_000_000_000 });
  assert.deepEqual(listarRecientes().map((r) => r.destino), ['c', 'a', 'b']);
  assert.notEqual(almacenPrueba.getItem('vurno.recientes'), null);
});

test('bad stores count as empty, bad records are skipped', () => {
  const casos = [
    ['null', []],
    ['[1,2]', []],
    ['{no es json', []],
    ['"texto"', []],
    [JSON.stringify({ x: null, y: [], z: { destino: 5 }, w: { destino: 'pc-w', ultima: 'ayer', nombre: 7 } }), ['pc-w']],
  ];
  for (const [texto, destinos] of casos) {
    almacenPrueba.setItem('vurno.conexiones', texto);
    const lista = listarRecientes();
    assert.deepEqual(lista.map((r) => r.destino), destinos, texto);
    for (const r of lista) assert.deepEqual(Object.keys(r).sort(), ['clave', 'destino']);
  }
  almacenPrueba.datos.clear();
  almacenPrueba.setItem('vurno.recientes', '{"a":1}');
  assert.deepEqual(listarRecientes(), []);
  usarAlmacen({ getItem() { throw new Error('bloqueado'); }, setItem() { throw new Error('bloqueado'); } });
  assert.deepEqual(listarRecientes(), []);
  anotarConexion('pc', { ultima: 1 });
});

test('a key like __proto__ is an ordinary destination', () => {
  anotarConexion('__proto__', { ultima: 1_700_000_000_000 });
  assert.deepEqual(listarRecientes().map((r) => r.destino), ['__proto__']);
});

test('recents: own machines left out, newest first, at most eight; a ninth is not asked', () => {
  for (let i = 1; i <= 9; i++) anotarConexion(`10000000${i}`, { ultima: 1_700_000_000_000 + i });
  anotarConexion('pc-vieja', {});
  const recientes = listarRecientes(['100 000 009']);
  assert.equal(maxRecientes, 8);
  assert.deepEqual(recientes.map((r) => r.destino),
    ['100 000 008', '100 000 007', '100 000 006', '100 000 005', '100 000 004', '100 000 003', '100 000 002', '100 000 001']);
  assert.deepEqual(listarRecientes().slice(0, 1).map((r) => r.destino), ['100 000 009']);
  const todas = listarRecientes();
  assert.ok(!todas.some((r) => r.destino === '100 000 001') && !todas.some((r) => r.destino === 'pc-vieja'));
  // Presence: own machines, then the IDs among the eight newest of all, so
  // an own machine among them leaves the oldest recent unasked.
  assert.deepEqual(idsPresencia(['555 555 555', '100 000 009']),
    ['555 555 555', '100 000 009', '100 000 008', '100 000 007', '100 000 006', '100 000 005', '100 000 004',
      '100 000 003', '100 000 002']);
});

test('presence and its labels', () => {
  const enLinea = new Set(['123 456 789']);
  const casos = [
    ['pc-oficina', false, 'local'],
    ['pc-oficina', true, 'local'],
    ['123456789', false, 'sin-saber'],
    ['123456789', true, 'en-linea'],
    ['987 654 321', true, 'fuera'],
  ];
  for (const [destino, sabida, esperado] of casos) assert.equal(presencia(destino, sabida, enLinea), esperado, destino);
});

test('search and count suffix', () => {
  const casos = [
    ['', ['x'], true],
    ['  ', ['x'], true],
    ['ofi', ['PC Oficina', '123 456 789'], true],
    ['pcofi', ['PC Oficina'], true],
    ['456789', ['Sala', '123 456 789'], true],
    ['VENTAS', ['Caja', '111 222 333', 'ventas'], true],
    ['zz', ['Caja', null, undefined], false],
  ];
  for (const [busqueda, campos, esperado] of casos) assert.equal(coincideBusqueda(busqueda, campos), esperado, busqueda);
  assert.equal(sufijoCuenta(5, 5), ' · 5');
  assert.equal(sufijoCuenta(2, 5), ' · 2 de 5');
});
