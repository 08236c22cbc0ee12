import { test } from 'node:test';
import assert from 'node:assert/strict';

import { prepararVista, mensaje, EventoFalso, esperarTareas } from './sesion_apoyo.mjs';

const SPS = [0, 0, 0, 1, 0x67, 0x42, 0xe0, 0x28, 0xda, 0, 0, 0, 1, 0x65, 0x88];

test('conectar sends the destination, code, codec bits, three channels and both flags', async () => {
  const p = prepararVista({ codecs: 3, respuesta: { codec: 'h264', porServidor: true } });
  const r = await p.vista.conectar('123 456 789', '654321', () => {}, { desatendido: true });
  assert.equal(r.nombre, 'PC de Ana');
  const [nombre, args] = p.llamadas[0];
  assert.equal(nombre, 'conectar');
  assert.deepEqual(Object.keys(args), ['destino', 'codigo', 'codecs', 'cuadros', 'fin', 'eventos', 'desatendido', 'recordar']);
  assert.equal(args.destino, '123 456 789');
  assert.equal(args.codecs, 3);
  assert.deepEqual([args.cuadros, args.fin, args.eventos], p.canales);
  assert.equal(args.desatendido, true);
  assert.equal(args.recordar, false);
  assert.equal(p.vista.codec, 'h264');
  assert.equal(p.vista.porServidor, true);
  assert.deepEqual(p.bloqueos, ['ninguno']);
});

test('a failed conectar leaves the view idle and passes the record on', async () => {
  const fallo = { mensaje: 'Escribe la clave de ese equipo.', cuenta: false, clave: true, turno: false };
  const p = prepararVista({ fallo });
  await assert.rejects(p.abrir(), (e) => e === fallo);
  assert.equal(p.vista.activa, false);
  assert.ok(p.canales.every((c) => c.cerrado));
  p.canal('cuadros').alMensaje(mensaje(0, 1, 2));
  assert.equal(p.imagenes.pedidas.length, 0);
  assert.equal(p.ventana.dispatchEvent(new EventoFalso('keydown', { code: 'KeyA' })), true);
  assert.deepEqual(p.entradas(), []);
});

test('the three message forms are read and counted; an unknown form or kind is dropped with a warning', async () => {
  const p = prepararVista();
  await p.abrir();
  const cuadros = p.canal('cuadros');
  cuadros.alMensaje(mensaje(0, 0xff, 0xd8, 0xff));
  await p.imagenes.dar();
  cuadros.alMensaje(Uint8Array.of(9, 0, 0xff, 0xd8).subarray(1));
  await p.imagenes.dar();
  cuadros.alMensaje([0, 0xff, 0xd8, 0xff, 0xe0]);
  await p.imagenes.dar();
  cuadros.alMensaje('0,255');
  cuadros.alMensaje(mensaje(7, 1));
  cuadros.alMensaje(new ArrayBuffer(0));
  assert.deepEqual(p.avisos, [
    'cuadro en un formato desconocido: string',
    'cuadro de un tipo desconocido: 7',
    'cuadro de un tipo desconocido: undefined',
  ]);
  assert.equal(p.vista.cuadros, 3);
  assert.equal(p.vista.bytes, 3 + 2 + 4);
  cuadros.alMensaje(mensaje(3));
  assert.equal(p.vista.directa, true);
  assert.equal(p.vista.cuadros, 3);
});

test('five JPEGs during one decode: the first and the fifth are drawn, each image released', async () => {
  const p = prepararVista();
  await p.abrir();
  const cuadros = p.canal('cuadros');
  for (let i = 1; i <= 5; i++) cuadros.alMensaje(mensaje(0, i));
  assert.equal(p.imagenes.pedidas.length, 1);
  const primera = await p.imagenes.dar(1600, 900);
  assert.equal(p.imagenes.pedidas.length, 1);
  assert.deepEqual(p.imagenes.pedidas[0].bytes, [5]);
  const quinta = await p.imagenes.dar(1600, 900);
  assert.deepEqual(
    p.lienzo.dibujados.map((d) => [d.imagen.bytes[0], d.x, d.y]),
    [
      [1, 0, 0],
      [5, 0, 0],
    ],
  );
  assert.ok(primera.cerrada && quinta.cerrada);
  assert.equal(p.vista.dibujando, false);
  assert.deepEqual([p.lienzo.width, p.lienzo.height], [1600, 900]);
  assert.equal(p.primeras, 1);
});

test('after a JPEG that cannot be decoded the waiting frame is drawn', async () => {
  const p = prepararVista();
  await p.abrir();
  const cuadros = p.canal('cuadros');
  cuadros.alMensaje(mensaje(0, 1));
  cuadros.alMensaje(mensaje(0, 2));
  await p.imagenes.fallar();
  assert.deepEqual(p.avisos, ['cuadro que no se pudo dibujar']);
  await p.imagenes.dar(800, 600);
  assert.deepEqual(p.lienzo.dibujados.map((d) => d.imagen.bytes[0]), [2]);
  assert.deepEqual([p.lienzo.width, p.lienzo.height], [800, 600]);
  // A failure with nothing waiting ends the loop; the next frame starts one.
  cuadros.alMensaje(mensaje(0, 3));
  await p.imagenes.fallar();
  assert.equal(p.vista.dibujando, false);
  cuadros.alMensaje(mensaje(0, 4));
  assert.equal(p.imagenes.pedidas.length, 1);
});

test('an image decoded after the end is released unseen', async () => {
  const p = prepararVista();
  await p.abrir();
  p.canal('cuadros').alMensaje(mensaje(0, 1));
  p.canal('fin').alMensaje('El otro equipo dejó de compartir.');
  const imagen = await p.imagenes.dar();
  assert.equal(imagen.cerrada, true);
  assert.equal(p.lienzo.dibujados.length, 0);
  assert.equal(p.primeras, 0);
});

test('deltas first: one key request at once, then at most one per 500 ms; a key unit configures the decoder', async () => {
  const p = prepararVista({ respuesta: { codec: 'h264' } });
  await p.abrir();
  const cuadros = p.canal('cuadros');
  cuadros.alMensaje(mensaje(1, 0, 0, 1, 0x41));
  assert.equal(p.pedidosClave(), 1);
  for (const paso of [100, 200, 199]) {
    p.reloj += paso;
    cuadros.alMensaje(mensaje(1, 0, 0, 1, 0x41));
  }
  assert.equal(p.pedidosClave(), 1);
  p.reloj += 1;
  cuadros.alMensaje(mensaje(1, 0, 0, 1, 0x41));
  assert.equal(p.pedidosClave(), 2);
  const dec = p.video.creados[0];
  assert.equal(dec.trozos.length, 0);

  // A key unit without an SPS is dropped; the decoder still waits.
  cuadros.alMensaje(mensaje(2, 0, 0, 1, 0x65, 0x88, 0x84, 0, 0));
  assert.equal(dec.configuraciones.length, 0);
  assert.equal(p.vista.esperandoClave, true);

  cuadros.alMensaje(mensaje(2, ...SPS));
  assert.deepEqual(dec.configuraciones, [{ codec: 'avc1.42e028', optimizeForLatency: true }]);
  assert.ok(!('description' in dec.configuraciones[0]));
  cuadros.alMensaje(mensaje(1, 0, 0, 1, 0x41, 0x9a));
  cuadros.alMensaje(mensaje(2, ...SPS));
  assert.deepEqual(
    dec.trozos.map((t) => [t.type, t.timestamp, t.data.length]),
    [
      ['key', 33333, SPS.length],
      ['delta', 66666, 5],
      ['key', 99999, SPS.length],
    ],
  );
  // The same parameters again: no second configuration.
  assert.equal(dec.configuraciones.length, 1);
  assert.equal(p.pedidosClave(), 2);
  // New parameters (another size, say) configure it again.
  const otro = [0, 0, 0, 1, 0x67, 0x42, 0xe0, 0x1f, 0xda, 0, 0, 0, 1, 0x65, 0x88];
  cuadros.alMensaje(mensaje(2, ...otro));
  assert.deepEqual(dec.configuraciones.at(-1), { codec: 'avc1.42e01f', optimizeForLatency: true });
  cuadros.alMensaje(mensaje(2, ...otro.slice(0, 9), 0x11, 0, 0, 0, 1, 0x65, 0x88));
  assert.equal(dec.configuraciones.length, 3);
  assert.equal(dec.trozos.length, 5);

  const cuadro = dec.sacar(1600, 900);
  assert.equal(cuadro.cerrado, true);
  assert.equal(p.lienzo.dibujados[0].imagen, cuadro);
  assert.deepEqual([p.lienzo.width, p.lienzo.height], [1600, 900]);
  assert.equal(p.primeras, 1);
});

test('a decoder more than 8 units behind drops deltas until a key unit and asks for one', async () => {
  const p = prepararVista({ respuesta: { codec: 'h264' } });
  await p.abrir();
  const cuadros = p.canal('cuadros');
  cuadros.alMensaje(mensaje(2, ...SPS));
  const dec = p.video.creados[0];
  dec.decodeQueueSize = 8;
  cuadros.alMensaje(mensaje(1, 0, 0, 1, 0x41));
  assert.equal(dec.trozos.length, 2);
  dec.decodeQueueSize = 9;
  cuadros.alMensaje(mensaje(1, 0, 0, 1, 0x41));
  dec.decodeQueueSize = 0;
  cuadros.alMensaje(mensaje(1, 0, 0, 1, 0x41));
  assert.equal(dec.trozos.length, 2);
  assert.equal(p.pedidosClave(), 1);
  cuadros.alMensaje(mensaje(2, ...SPS));
  assert.equal(dec.trozos.length, 3);
});

test('a decoding error drops the decoder, warns, asks for a key unit; the next key unit gets a new decoder', async () => {
  const p = prepararVista({ respuesta: { codec: 'h264' } });
  await p.abrir();
  const cuadros = p.canal('cuadros');
  cuadros.alMensaje(mensaje(2, ...SPS));
  const viejo = p.video.creados[0];
  viejo.romper();
  assert.match(p.avisos[0], /^el video se perdió/);
  assert.equal(p.pedidosClave(), 1);
  cuadros.alMensaje(mensaje(1, 0, 0, 1, 0x41));
  assert.equal(p.pedidosClave(), 1);
  cuadros.alMensaje(mensaje(2, ...SPS));
  assert.equal(p.video.creados.length, 2);
  const nuevo = p.video.creados[1];
  assert.equal(nuevo.trozos.length, 1);
  // The old decoder's late output is released and not drawn.
  const tarde = viejo.sacar();
  assert.equal(tarde.cerrado, true);
  assert.equal(p.lienzo.dibujados.length, 0);
});

test('a key request held back by the 500 ms pause is made when it is over, unless a key unit came', async () => {
  const p = prepararVista({ respuesta: { codec: 'h264' } });
  await p.abrir();
  const cuadros = p.canal('cuadros');
  const pendientes = () => p.despues.filter(Boolean);
  cuadros.alMensaje(mensaje(2, ...SPS));
  p.video.creados[0].romper();
  assert.equal(p.pedidosClave(), 1);
  // The key unit that answered fails too, and a still screen sends nothing more.
  p.reloj += 100;
  cuadros.alMensaje(mensaje(2, ...SPS));
  p.video.creados[1].romper();
  p.reloj += 100;
  cuadros.alMensaje(mensaje(1, 0, 0, 1, 0x41));
  assert.equal(p.pedidosClave(), 1);
  assert.deepEqual(pendientes().map((d) => d.ms), [400]);
  p.reloj += 300;
  pendientes()[0].f();
  assert.equal(p.pedidosClave(), 2);

  // A key unit that arrives meanwhile makes the late request needless.
  p.reloj += 100;
  cuadros.alMensaje(mensaje(2, ...SPS));
  p.video.creados[2].romper();
  assert.equal(pendientes().length, 2);
  cuadros.alMensaje(mensaje(2, ...SPS));
  p.reloj += 400;
  pendientes()[1].f();
  assert.equal(p.pedidosClave(), 2);

  // The end of the session drops one still waiting.
  p.video.creados[3].romper();
  p.reloj += 100;
  cuadros.alMensaje(mensaje(2, ...SPS));
  p.video.creados[4].romper();
  assert.equal(pendientes().length, 3);
  p.vista.desconectar();
  assert.equal(pendientes().length, 2);
});

test('three decoding errors without a single picture: the next connection offers JPEG only', async () => {
  const p = prepararVista({ codecs: 3, respuesta: { codec: 'h264' } });
  await p.abrir();
  for (let i = 0; i < 3; i++) {
    p.canal('cuadros').alMensaje(mensaje(2, ...SPS));
    p.video.creados.at(-1).romper();
  }
  p.vista.desconectar();
  await p.abrir();
  const conectar = p.llamadas.filter(([n]) => n === 'conectar');
  assert.deepEqual(conectar.map(([, a]) => a.codecs), [3, 1]);

  // Errors after pictures were shown prove the decoder works.
  const q = prepararVista({ codecs: 3, respuesta: { codec: 'h264' } });
  await q.abrir();
  q.canal('cuadros').alMensaje(mensaje(2, ...SPS));
  q.video.creados[0].sacar();
  for (let i = 0; i < 3; i++) {
    q.canal('cuadros').alMensaje(mensaje(2, ...SPS));
    q.video.creados.at(-1).romper();
  }
  q.vista.desconectar();
  await q.abrir();
  assert.equal(q.llamadas.filter(([n]) => n === 'conectar')[1][1].codecs, 3);
});

test('the end closes the decoder, and a frame output after it is released unseen', async () => {
  const p = prepararVista({ respuesta: { codec: 'h264' } });
  await p.abrir();
  p.canal('cuadros').alMensaje(mensaje(2, ...SPS));
  const dec = p.video.creados[0];
  p.canal('fin').alMensaje('El otro equipo cerró la conexión.');
  assert.equal(dec.state, 'closed');
  assert.equal(p.vista.decodificador, null);
  const cuadro = dec.sacar();
  assert.equal(cuadro.cerrado, true);
  assert.equal(p.lienzo.dibujados.length, 0);
});

// Pointer, buttons, wheel and keys through the listeners of one session.
async function sesionAbierta() {
  const p = prepararVista();
  await p.abrir();
  const raton = (tipo, x, y, campos = {}) => new EventoFalso(tipo, { clientX: x, clientY: y, ...campos });
  return { p, raton };
}

test('pointer: clamped to 0..1, sent once per frame and only when the 4-decimal text changes', async () => {
  const { p, raton } = await sesionAbierta();
  p.lienzo.dispatchEvent(raton('mousemove', 900, 275));
  p.lienzo.dispatchEvent(raton('mousemove', 1200, 700));
  p.unCuadro();
  p.unCuadro();
  p.lienzo.dispatchEvent(raton('mousemove', 500, 50));
  p.unCuadro();
  p.lienzo.dispatchEvent(raton('mousemove', 500.03, 50));
  p.unCuadro();
  p.lienzo.dispatchEvent(raton('mousemove', 500.1, 50));
  p.unCuadro();
  p.lienzo.dispatchEvent(raton('mousemove', 10, 10));
  p.unCuadro();
  assert.deepEqual(p.entradas(), [
    { tipo: 'raton', x: 1, y: 1 },
    { tipo: 'raton', x: 0.5, y: 0 },
    { tipo: 'raton', x: (500.1 - 100) / 800, y: 0 },
    { tipo: 'raton', x: 0, y: 0 },
  ]);
  // A canvas that takes no room keeps the last position.
  p.lienzo.rect = { left: 0, top: 0, width: 0, height: 0 };
  p.lienzo.dispatchEvent(raton('mousemove', 500, 300));
  p.unCuadro();
  assert.equal(p.entradas().length, 4);
});

test('buttons: the position first, the release anywhere in the window, back and forward sent as they are', async () => {
  const { p, raton } = await sesionAbierta();
  const abajo = raton('mousedown', 500, 275, { button: 0 });
  p.lienzo.dispatchEvent(abajo);
  assert.equal(abajo.defaultPrevented, true);
  p.ventana.dispatchEvent(raton('mouseup', 2000, 275, { button: 0 }));
  p.ventana.dispatchEvent(raton('mouseup', 500, 275, { button: 2 }));
  p.lienzo.dispatchEvent(raton('mousedown', 500, 275, { button: 3 }));
  assert.deepEqual(p.entradas(), [
    { tipo: 'raton', x: 0.5, y: 0.5 },
    { tipo: 'boton', boton: 0, presionado: true },
    { tipo: 'raton', x: 1, y: 0.5 },
    { tipo: 'boton', boton: 0, presionado: false },
    { tipo: 'raton', x: 0.5, y: 0.5 },
    { tipo: 'boton', boton: 3, presionado: true },
  ]);
  const menu = new EventoFalso('contextmenu');
  p.lienzo.dispatchEvent(menu);
  assert.equal(menu.defaultPrevented, true);
});

test('wheel: 15 px sends nothing, 30 more send one step and keep 5; lines count 40 px', async () => {
  const { p } = await sesionAbierta();
  const rueda = (deltaY, deltaMode = 0, deltaX = 0) => {
    const ev = new EventoFalso('wheel', { deltaX, deltaY, deltaMode });
    p.lienzo.dispatchEvent(ev);
    assert.equal(ev.defaultPrevented, true);
  };
  rueda(15);
  p.unCuadro();
  assert.deepEqual(p.entradas(), []);
  rueda(30);
  p.unCuadro();
  assert.deepEqual(p.entradas(), [{ tipo: 'rueda', dx: 0, dy: 1 }]);
  assert.deepEqual(p.vista.rueda, { x: 0, y: 5 });
  rueda(-2, 1, 1);
  p.unCuadro();
  assert.deepEqual(p.entradas().at(-1), { tipo: 'rueda', dx: 1, dy: -1 });
  assert.deepEqual(p.vista.rueda, { x: 0, y: -35 });
});

test('keys: table of presses and releases', async () => {
  const casos = [
    {
      nombre: 'Meta+KeyC is a press and a release at once',
      eventos: [
        ['keydown', { code: 'MetaLeft', metaKey: true }],
        ['keydown', { code: 'KeyC', metaKey: true }],
        ['keyup', { code: 'KeyC', metaKey: true }],
        ['keyup', { code: 'MetaLeft' }],
      ],
      enviadas: [['MetaLeft', true], ['KeyC', true], ['KeyC', false], ['MetaLeft', false]],
    },
    {
      nombre: 'Super as this engine gives it: OSLeft, and no Meta flag anywhere',
      eventos: [
        ['keydown', { code: 'OSLeft' }],
        ['keydown', { code: 'KeyC' }],
        ['keyup', { code: 'OSLeft' }],
        ['keyup', { code: 'KeyC' }],
        ['keydown', { code: 'KeyD' }],
        ['keyup', { code: 'KeyD' }],
      ],
      enviadas: [['MetaLeft', true], ['KeyC', true], ['KeyC', false], ['MetaLeft', false], ['KeyD', true], ['KeyD', false]],
    },
    {
      nombre: 'automatic repeats are ignored',
      eventos: [
        ['keydown', { code: 'KeyA' }],
        ['keydown', { code: 'KeyA', repeat: true }],
        ['keydown', { code: 'KeyA' }],
        ['keyup', { code: 'KeyA' }],
        ['keyup', { code: 'KeyA' }],
      ],
      enviadas: [['KeyA', true], ['KeyA', false]],
    },
    {
      nombre: 'a modifier released elsewhere is let go at the next key',
      eventos: [
        ['keydown', { code: 'ShiftLeft', shiftKey: true }],
        ['keydown', { code: 'KeyA' }],
      ],
      enviadas: [['ShiftLeft', true], ['ShiftLeft', false], ['KeyA', true]],
    },
    {
      nombre: 'under AltGr the held Control and Alt stay held',
      eventos: [
        ['keydown', { code: 'ControlLeft', ctrlKey: true }],
        ['keydown', { code: 'AltRight', ctrlKey: true, altKey: true }],
        ['keydown', { code: 'KeyQ', altGraph: true }],
        ['keydown', { code: 'KeyW' }],
      ],
      enviadas: [['ControlLeft', true], ['AltRight', true], ['KeyQ', true], ['ControlLeft', false], ['AltRight', false], ['KeyW', true]],
    },
    {
      nombre: 'AltGr as WebKitGTK gives it under "es": no flag anywhere, AltRight stays held',
      eventos: [
        ['keydown', { code: 'AltRight', key: 'AltGraph' }],
        ['keydown', { code: 'Digit2', key: '@' }],
        ['keyup', { code: 'Digit2', key: '@' }],
        ['keydown', { code: 'KeyE', key: '€' }],
        ['keyup', { code: 'KeyE', key: '€' }],
        ['keyup', { code: 'AltRight', key: 'AltGraph' }],
        ['keydown', { code: 'KeyE', key: 'e' }],
      ],
      enviadas: [['AltRight', true], ['Digit2', true], ['Digit2', false], ['KeyE', true], ['KeyE', false], ['AltRight', false], ['KeyE', true]],
    },
    {
      nombre: 'under that AltGr a Shift released elsewhere is still let go',
      eventos: [
        ['keydown', { code: 'ShiftLeft', key: 'Shift', shiftKey: true }],
        ['keydown', { code: 'AltRight', key: 'AltGraph', shiftKey: true }],
        ['keydown', { code: 'Digit2', key: '@' }],
      ],
      enviadas: [['ShiftLeft', true], ['AltRight', true], ['ShiftLeft', false], ['Digit2', true]],
    },
    {
      nombre: 'AltGr held when the window loses the focus is let go, and not again',
      eventos: [
        ['keydown', { code: 'AltRight', key: 'AltGraph' }],
        ['blur', {}],
        ['keyup', { code: 'AltRight', key: 'AltGraph' }],
        ['keydown', { code: 'Digit2', key: '2' }],
      ],
      enviadas: [['AltRight', true], ['AltRight', false], ['Digit2', true]],
    },
    {
      nombre: 'AltRight as plain Alt, released elsewhere, is let go at the next key',
      eventos: [
        ['keydown', { code: 'AltRight', key: 'Alt', altKey: true }],
        ['keydown', { code: 'KeyA', key: 'a' }],
      ],
      enviadas: [['AltRight', true], ['AltRight', false], ['KeyA', true]],
    },
    {
      nombre: 'an event without a code only releases lost modifiers',
      eventos: [
        ['keydown', { code: 'ControlRight', ctrlKey: true }],
        ['keydown', { code: '' }],
      ],
      enviadas: [['ControlRight', true], ['ControlRight', false]],
    },
  ];
  for (const caso of casos) {
    const { p } = await sesionAbierta();
    for (const [tipo, campos] of caso.eventos) {
      const ev = new EventoFalso(tipo, campos);
      p.ventana.dispatchEvent(ev);
      if (tipo !== 'blur') assert.equal(ev.defaultPrevented, true, caso.nombre);
    }
    assert.deepEqual(
      p.entradas().map((e) => [e.codigo, e.presionado]),
      caso.enviadas,
      caso.nombre,
    );
  }
});

test('buttons: a press or release that changes no button in `buttons` is not sent', async () => {
  // As WebKitGTK gives the mouse's back and forward buttons: a main-button
  // press and release with nothing down, or with the real main button down.
  const casos = [
    { nombre: 'back alone', eventos: [['mousedown', 0, 0], ['mouseup', 0, 0]], enviados: [] },
    {
      nombre: 'back while the main button is held',
      eventos: [['mousedown', 0, 1], ['mousedown', 0, 1], ['mouseup', 0, 1], ['mouseup', 0, 0]],
      enviados: [true, false],
    },
    { nombre: 'middle', eventos: [['mousedown', 1, 4], ['mouseup', 1, 0]], enviados: [true, false] },
    { nombre: 'secondary', eventos: [['mousedown', 2, 2], ['mouseup', 2, 0]], enviados: [true, false] },
    { nombre: 'back reported as such', eventos: [['mousedown', 3, 8], ['mouseup', 3, 0]], enviados: [true, false] },
  ];
  for (const caso of casos) {
    const { p, raton } = await sesionAbierta();
    for (const [tipo, button, buttons] of caso.eventos) {
      const ev = raton(tipo, 500, 275, { button, buttons });
      (tipo === 'mousedown' ? p.lienzo : p.ventana).dispatchEvent(ev);
      if (tipo === 'mousedown') assert.equal(ev.defaultPrevented, true, caso.nombre);
    }
    const botones = p.entradas().filter((e) => e.tipo === 'boton');
    assert.deepEqual(
      botones.map((e) => e.presionado),
      caso.enviados,
      caso.nombre,
    );
  }
});

test('losing the focus releases held keys and buttons', async () => {
  const { p, raton } = await sesionAbierta();
  p.ventana.dispatchEvent(new EventoFalso('keydown', { code: 'ShiftLeft', shiftKey: true }));
  p.lienzo.dispatchEvent(raton('mousedown', 500, 275, { button: 2 }));
  p.ventana.dispatchEvent(new EventoFalso('blur'));
  assert.deepEqual(p.entradas().slice(-2), [
    { tipo: 'tecla', codigo: 'ShiftLeft', presionado: false },
    { tipo: 'boton', boton: 2, presionado: false },
  ]);
  p.ventana.dispatchEvent(new EventoFalso('keyup', { code: 'ShiftLeft' }));
  p.ventana.dispatchEvent(raton('mouseup', 500, 275, { button: 2 }));
  assert.equal(p.entradas().length, 5);
});

test('meter: JPEG · pantalla quieta before the first image, then the traffic of each second', async () => {
  const p = prepararVista({ respuesta: { codec: 'h264', porServidor: true } });
  await p.abrir();
  assert.equal(p.intervalos[0].ms, 1000);
  const tic = () => p.intervalos[0].f();
  const q = prepararVista();
  await q.abrir();
  q.intervalos[0].f();
  assert.deepEqual(q.medidas, ['JPEG · pantalla quieta']);

  tic();
  const cuadros = p.canal('cuadros');
  cuadros.alMensaje(mensaje(2, ...SPS));
  p.video.creados[0].sacar(1600, 900);
  for (let i = 0; i < 29; i++) cuadros.alMensaje(mensaje(1, 0, 0, 1, 0x41));
  p.vista.bytes = 525000;
  tic();
  cuadros.alMensaje(mensaje(3));
  tic();
  assert.deepEqual(p.medidas, [
    'H.264 · pantalla quieta · por el servidor',
    'H.264 · 1600×900 · 30 cps · 4.2 Mbit/s · por el servidor',
    'H.264 · 1600×900 · pantalla quieta · directa',
  ]);
});

test('the end removes every listener, stops the meter and the frame loop, and reports once', async () => {
  const { p } = await sesionAbierta();
  p.canal('eventos').alMensaje({ tipo: 'carpeta', ruta: '/', padre: '', entradas: [], error: '' });
  p.canal('eventos').alMensaje({ tipo: 'bloqueo', motivo: 'protegida' });
  assert.deepEqual(p.eventos.map((e) => e.tipo), ['carpeta']);
  assert.deepEqual(p.bloqueos, ['ninguno', 'protegida']);
  p.ventana.dispatchEvent(new EventoFalso('keydown', { code: 'KeyA' }));
  p.canal('fin').alMensaje('El otro equipo dejó de compartir.');
  p.canal('fin').alMensaje('otra vez');
  assert.deepEqual(p.fines, ['El otro equipo dejó de compartir.']);
  assert.equal(p.intervalos[0], null);
  assert.ok(p.canales.every((c) => c.cerrado));
  const antes = p.llamadas.length;
  // Typing on the home screen afterwards reaches nothing of the session.
  const tecla = new EventoFalso('keydown', { code: 'KeyB' });
  p.ventana.dispatchEvent(tecla);
  assert.equal(tecla.defaultPrevented, false);
  p.ventana.dispatchEvent(new EventoFalso('blur'));
  p.lienzo.dispatchEvent(new EventoFalso('wheel', { deltaY: 400, deltaMode: 0 }));
  p.unCuadro();
  p.canal('eventos').alMensaje({ tipo: 'archivo' });
  assert.equal(p.llamadas.length, antes);
  assert.equal(p.eventos.length, 1);
});

test('desconectar releases what is held, asks the back end to close, ends with "Cerraste la sesión."', async () => {
  const { p } = await sesionAbierta();
  p.ventana.dispatchEvent(new EventoFalso('keydown', { code: 'ControlLeft', ctrlKey: true }));
  p.vista.desconectar();
  assert.deepEqual(p.llamadas.slice(-2), [
    ['entrada', { evento: { tipo: 'tecla', codigo: 'ControlLeft', presionado: false } }],
    ['desconectar', {}],
  ]);
  assert.deepEqual(p.fines, ['Cerraste la sesión.']);
  p.canal('fin').alMensaje('Cerraste la sesión.');
  assert.deepEqual(p.fines, ['Cerraste la sesión.']);
});

test('a session that ends before the reply reports its end after the reply', async () => {
  const p = prepararVista();
  const inv = p.vista.entorno.invocar;
  p.vista.entorno.invocar = async (n, a) => {
    const r = await inv(n, a);
    if (n === 'conectar') a.fin.alMensaje('El otro equipo cerró la conexión.');
    return r;
  };
  await p.abrir();
  assert.deepEqual(p.fines, []);
  assert.equal(p.luego.length, 1);
  p.luego[0]();
  assert.deepEqual(p.fines, ['El otro equipo cerró la conexión.']);
  assert.equal(p.ventana.dispatchEvent(new EventoFalso('keydown', { code: 'KeyA' })), true);
  await esperarTareas();
});

test('a new connection while one is open leaves the old one without its end callback or listeners', async () => {
  const p = prepararVista();
  await p.abrir();
  const viejos = p.canales.slice();
  await p.vista.conectar('otro', '111111', (t) => p.fines.push('nuevo ' + t));
  assert.deepEqual(p.fines, []);
  assert.ok(viejos.every((c) => c.cerrado));
  assert.equal(p.intervalos[0], null);
  p.ventana.dispatchEvent(new EventoFalso('keydown', { code: 'KeyA' }));
  assert.equal(p.entradas().length, 1);
  viejos[1].alMensaje('El otro equipo cerró la conexión.');
  p.canal('fin').alMensaje('Cerraste la sesión.');
  assert.deepEqual(p.fines, ['nuevo Cerraste la sesión.']);
});
