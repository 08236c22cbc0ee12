import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  codecDeSps,
  spsDeUnidad,
  bytesDeCuadro,
  posicionEn,
  textoPosicion,
  distanciaRueda,
  tomarPasos,
  textoMedidas,
  probarCodecs,
} from '../../ui/js/sesion_reglas.js';

test('codecDeSps', () => {
  const casos = [
    [[0, 0, 1, 0x67, 0x42, 0xe0, 0x28, 0xda], 'avc1.42e028'],
    [[0, 0, 1, 0x67, 0x42, 0xe0, 0x28], 'avc1.42e028'],
    [[0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1f, 0xac], 'avc1.64001f'],
    // Access unit delimiter first, SPS after it; nal_ref_idc bits ignored.
    [[0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x27, 0x4d, 0x40, 0x0a, 0], 'avc1.4d400a'],
    // Too short: the level byte is missing.
    [[0, 0, 1, 0x67, 0x42, 0xe0], null],
    // An IDR slice alone: no SPS.
    [[0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33], null],
    [[], null],
  ];
  for (const [unidad, esperado] of casos) {
    assert.equal(codecDeSps(Uint8Array.from(unidad)), esperado, JSON.stringify(unidad));
  }
});

test('spsDeUnidad: the parameter set alone, whatever start code follows it', () => {
  const casos = [
    [[0, 0, 0, 1, 0x67, 0x42, 0xe0, 0x28, 0xda, 0, 0, 0, 1, 0x68, 0xce], '6742e028da'],
    [[0, 0, 1, 0x67, 0x42, 0xe0, 0x28, 0, 0, 1, 0x68], '6742e028'],
    [[0, 0, 1, 0x67, 0x42, 0xe0, 0x28, 0x8c], '6742e0288c'],
    [[0, 0, 1, 0x65, 0x88], null],
  ];
  for (const [unidad, esperado] of casos) assert.equal(spsDeUnidad(Uint8Array.from(unidad)), esperado, JSON.stringify(unidad));
});

test('bytesDeCuadro: buffer, typed array (copied), list; anything else is refused', () => {
  const buf = Uint8Array.of(0, 1, 2).buffer;
  assert.deepEqual([...bytesDeCuadro(buf)], [0, 1, 2]);

  const grande = Uint8Array.of(9, 2, 7, 7, 9);
  const vista = grande.subarray(1, 4);
  const copia = bytesDeCuadro(vista);
  grande[2] = 0;
  assert.deepEqual([...copia], [2, 7, 7]);

  assert.deepEqual([...bytesDeCuadro([1, 255, 0])], [1, 255, 0]);

  const raros = [
    ['hola', 'string'],
    [{ a: 1 }, 'Object'],
    [null, 'null'],
    [7, 'number'],
    [[1, 256], 'Array'],
  ];
  for (const [valor, tipo] of raros) {
    assert.throws(() => bytesDeCuadro(valor), { message: 'cuadro en un formato desconocido: ' + tipo });
  }
});

test('posicionEn: fractions of the displayed canvas, clamped; none without size', () => {
  const rect = { left: 100, top: 50, width: 800, height: 400 };
  const casos = [
    [100, 50, { x: 0, y: 0 }],
    [900, 450, { x: 1, y: 1 }],
    [500, 250, { x: 0.5, y: 0.5 }],
    [20, 1000, { x: 0, y: 1 }],
    [2000, -5, { x: 1, y: 0 }],
  ];
  for (const [x, y, esperado] of casos) assert.deepEqual(posicionEn(rect, x, y), esperado, `${x},${y}`);
  assert.equal(posicionEn({ left: 0, top: 0, width: 0, height: 10 }, 1, 1), null);
  assert.equal(posicionEn({ left: 0, top: 0, width: 10, height: 0 }, 1, 1), null);
});

test('textoPosicion: 4 decimals decide', () => {
  assert.equal(textoPosicion({ x: 0.123441, y: 1 }), '0.1234,1.0000');
  assert.equal(textoPosicion({ x: 0.12344, y: 0.5 }), textoPosicion({ x: 0.123449, y: 0.50004 }));
  assert.notEqual(textoPosicion({ x: 0.1234, y: 0.5 }), textoPosicion({ x: 0.1235, y: 0.5 }));
});

test('wheel: pixels, lines and pages; whole 40 px steps towards zero', () => {
  assert.deepEqual(distanciaRueda({ deltaMode: 0, deltaX: 3, deltaY: -15 }), { x: 3, y: -15 });
  assert.deepEqual(distanciaRueda({ deltaMode: 1, deltaX: 0, deltaY: 3 }), { x: 0, y: 120 });
  assert.deepEqual(distanciaRueda({ deltaMode: 2, deltaX: -1, deltaY: 0 }), { x: -400, y: 0 });

  const rueda = { x: 0, y: 15 };
  assert.deepEqual(tomarPasos(rueda), { dx: 0, dy: 0 });
  rueda.y += 30;
  assert.deepEqual(tomarPasos(rueda), { dx: 0, dy: 1 });
  assert.deepEqual(rueda, { x: 0, y: 5 });

  const atras = { x: -95, y: -39 };
  assert.deepEqual(tomarPasos(atras), { dx: -2, dy: 0 });
  assert.deepEqual(atras, { x: -15, y: -39 });
});

test('textoMedidas', () => {
  const base = { codec: 'jpeg', hayImagen: false, ancho: 300, alto: 150, cuadros: 0, bytes: 0, directa: false, porServidor: false };
  const casos = [
    [{}, 'JPEG · pantalla quieta'],
    [
      { codec: 'h264', hayImagen: true, ancho: 1600, alto: 900, cuadros: 30, bytes: 525000, directa: true, porServidor: true },
      'H.264 · 1600×900 · 30 cps · 4.2 Mbit/s · directa',
    ],
    [{ hayImagen: true, ancho: 1280, alto: 720, cuadros: 1, bytes: 40000, porServidor: true }, 'JPEG · 1280×720 · 1 cps · 0.3 Mbit/s · por el servidor'],
    [{ hayImagen: true, ancho: 1280, alto: 720, porServidor: true }, 'JPEG · 1280×720 · pantalla quieta · por el servidor'],
    [{ cuadros: 2, bytes: 10 }, 'JPEG · 2 cps · 0.0 Mbit/s'],
  ];
  for (const [cambios, esperado] of casos) assert.equal(textoMedidas({ ...base, ...cambios }), esperado);
});

test('probarCodecs: H.264 only when the engine says it decodes avc1.42E028 at 1600x1040', async () => {
  assert.equal(await probarCodecs(undefined), 1);
  const preguntas = [];
  const con = (respuesta) => ({
    isConfigSupported: async (c) => {
      preguntas.push(c);
      if (respuesta instanceof Error) throw respuesta;
      return respuesta;
    },
  });
  const clase = (r) => Object.assign(function () {}, con(r));
  assert.equal(await probarCodecs(clase({ supported: true })), 3);
  assert.deepEqual(preguntas[0], { codec: 'avc1.42E028', codedWidth: 1600, codedHeight: 1040 });
  assert.equal(await probarCodecs(clase({ supported: false })), 1);
  assert.equal(await probarCodecs(clase(new TypeError('no'))), 1);
});
