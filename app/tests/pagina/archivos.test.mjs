import { test } from 'node:test';
import assert from 'node:assert/strict';
import { unirRuta, carpetaDe, fusionarTransferencia, porcentaje, detalleTransferencia, rotuloTransferencia } from '../../ui/js/archivos_reglas.js';

const MiB = 1024 * 1024;

test('unirRuta joins with the folder\'s own separator', () => {
  const casos = [
    ['C:\\Users', 'doc.txt', 'C:\\Users\\doc.txt'],
    ['C:\\', 'doc.txt', 'C:\\doc.txt'],
    ['/home/ana/', 'x', '/home/ana/x'],
    ['/home/ana', 'x', '/home/ana/x'],
    ['/', 'etc', '/etc'],
    // A path with both separators is a slash path.
    ['/srv/a\\b', 'c', '/srv/a\\b/c'],
  ];
  for (const [carpeta, nombre, esperado] of casos) assert.equal(unirRuta(carpeta, nombre), esperado, carpeta);
});

// Events run through the merge in order; the last record's bar and detail.
function tras(...eventos) {
  let t;
  for (const e of eventos) t = fusionarTransferencia(t, { id: 1, ...e });
  return t;
}

test('transfer merge: bar and detail line', () => {
  const casos = [
    ['5 MiB of 10 MiB', [{ nombre: 'a.bin', haciaAlla: true, estado: 'avance', hecho: 5 * MiB, total: 10 * MiB }],
      50, '50 % · 5 MB de 10 MB'],
    ['a finished fetch is full', [{ nombre: 'b', haciaAlla: false, estado: 'avance', hecho: 10, total: 300 },
      { estado: 'listo', hecho: 0, total: 0, ruta: '/d/b' }], 100, 'Está en tus Descargas › Brelm Vurno'],
    ['a finished send', [{ nombre: 'c', haciaAlla: true, estado: 'avance', hecho: 0, total: 7 }, { estado: 'listo' }],
      100, 'Llegó a PC Juan, en Descargas › Brelm Vurno'],
    ['a bare failure', [{ estado: 'fallo' }], 0, 'No se pudo.'],
    ['a failure with its sentence', [{ nombre: 'd', estado: 'avance', hecho: 1, total: 2 },
      { estado: 'fallo', error: 'Se llenó el disco.' }], 100, 'Se llenó el disco.'],
    ['an empty file in progress', [{ nombre: 'e', estado: 'avance', hecho: 0, total: 0 }], 0, '0 % · 0 B de 0 B'],
    ['an empty file done', [{ nombre: 'e', estado: 'avance', hecho: 0, total: 0 }, { estado: 'listo' }], 100,
      'Está en tus Descargas › Brelm Vurno'],
    ['more done than the total', [{ nombre: 'f', estado: 'avance', hecho: 12, total: 10 }], 100, '100 % · 12 B de 10 B'],
  ];
  for (const [caso, eventos, pct, detalle] of casos) {
    const t = tras(...eventos);
    assert.equal(porcentaje(t), pct, caso);
    assert.equal(detalleTransferencia(t, 'PC Juan', 'es-CL'), detalle, caso);
  }
});

test('transfer merge keeps the name and the direction of the first event', () => {
  const t = tras({ nombre: 'foto.jpg', haciaAlla: false, estado: 'avance', hecho: 1, total: 9 },
    { nombre: '', haciaAlla: true, estado: 'avance', hecho: 2, total: 9 });
  assert.equal(t.nombre, 'foto.jpg');
  assert.equal(t.haciaAlla, false);
  assert.equal(t.hecho, 2);
  assert.equal(tras({ estado: 'avance', hecho: 0, total: 1 }).nombre, 'archivo');
  assert.deepEqual(rotuloTransferencia(t, 'Caja'), { texto: '↓ foto.jpg', titulo: 'De Caja' });
  assert.deepEqual(rotuloTransferencia({ ...t, haciaAlla: true }, 'Caja'), { texto: '↑ foto.jpg', titulo: 'A Caja' });
  // A fetched name comes as the host listed it.
  assert.deepEqual(rotuloTransferencia({ ...t, nombre: 'foto\u202egpj.desktop' }, 'C\u2067aja'),
    { texto: '↓ foto_gpj.desktop', titulo: 'De C_aja' });
  // Bad numbers from the back end count as nothing.
  const malo = tras({ nombre: 'x', estado: 'avance', hecho: 'mucho', total: -3 });
  assert.equal(porcentaje(malo), 0);
});

test('Mostrar opens the folder that holds the file', () => {
  const casos = [
    ['/home/ana/Descargas/Brelm Vurno/<img src=x>.txt', '/home/ana/Descargas/Brelm Vurno'],
    ['/x.txt', '/'],
    ['C:\\Users\\ana\\x.txt', 'C:\\Users\\ana'],
    ['x.txt', ''],
  ];
  for (const [ruta, carpeta] of casos) assert.equal(carpetaDe(ruta), carpeta, ruta);
});
