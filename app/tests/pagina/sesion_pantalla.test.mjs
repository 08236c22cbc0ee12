import { test } from 'node:test';
import assert from 'node:assert/strict';

import { PantallaSesion, buscarElementosSesion, idsSesion } from '../../ui/js/sesion_pantalla.js';
import { esperarTareas } from './sesion_apoyo.mjs';

class ElementoFalso extends EventTarget {
  constructor(id) {
    super();
    this.id = id;
    this.hidden = id === 'sesion' || id === 'bloqueo-sesion';
    this.textContent = '';
    this.title = id === 'boton-archivos' ? 'Mandar y traer archivos' : '';
    this.disabled = false;
    this.enfocado = 0;
  }
  focus() {
    this.enfocado += 1;
  }
  click() {
    this.dispatchEvent(new Event('click'));
  }
}

function preparar({ fallaCtrl = false, completa = false } = {}) {
  const elementos = new Map();
  const porId = (id) => {
    if (!elementos.has(id)) elementos.set(id, new ElementoFalso(id));
    return elementos.get(id);
  };
  const el = buscarElementosSesion(porId);
  const p = { llamadas: [], hechos: [], avisos: [], completa, el };
  const vista = { hayImagen: false, desconectar: () => p.hechos.push('desconectar vista') };
  const puente = {
    invocar: async (n, a) => {
      p.llamadas.push([n, a]);
      if (n === 'ctrl_alt_supr' && fallaCtrl) throw 'La sesión ya terminó.';
      return null;
    },
    ventana: {
      esPantallaCompleta: async () => p.completa,
      ponerPantallaCompleta: async (si) => {
        p.completa = si;
        p.hechos.push('completa ' + si);
      },
    },
    avisar: (t) => p.avisos.push(t),
  };
  const ganchos = {
    ponerNota: (nota, texto, tono) => p.hechos.push(`nota ${nota.id} ${texto} ${tono}`),
    mostrarConexiones: () => p.hechos.push('conexiones'),
    consultarPresencia: () => p.hechos.push('presencia'),
    aceptarSoltados: (si) => p.hechos.push('soltados ' + si),
    panelArchivos: {
      preparar: (disponible, nombre) => p.hechos.push(`preparar ${disponible} ${nombre}`),
      cerrar: () => p.hechos.push('cerrar panel'),
      alternar: () => p.hechos.push('alternar panel'),
    },
  };
  p.pantalla = new PantallaSesion(el, vista, puente, ganchos);
  p.pantalla.instalar();
  p.vista = vista;
  return p;
}

test('every element is looked up by its id', () => {
  const pedidos = [];
  buscarElementosSesion((id) => (pedidos.push(id), {}));
  assert.deepEqual(pedidos, Object.values(idsSesion));
});

test('opening: name and path, files and Ctrl+Alt+Supr by the reply, waiting text, home hidden', () => {
  const casos = [
    [{ nombre: 'PC de Ana', porServidor: true, archivos: false, ctrlAltSupr: true }, undefined, 'PC de Ana · por internet'],
    [{ nombre: 'PC de Ana', porServidor: false, archivos: true, ctrlAltSupr: false }, 'Oficina', 'Oficina'],
  ];
  for (const [respuesta, nombre, visible] of casos) {
    const p = preparar();
    p.pantalla.abrir(respuesta, nombre);
    const el = p.el;
    assert.equal(el.nombreRemoto.textContent, visible);
    assert.equal(el.soltarA.textContent, nombre ?? respuesta.nombre);
    assert.equal(el.botonArchivos.disabled, !respuesta.archivos);
    assert.equal(
      el.botonArchivos.title,
      respuesta.archivos ? 'Mandar y traer archivos' : 'Ese equipo tiene una versión de Brelm Vurno sin archivos.',
    );
    assert.equal(el.ctrlAltSupr.hidden, !respuesta.ctrlAltSupr);
    assert.equal(el.espera.textContent, 'Esperando la primera imagen…');
    assert.equal(el.espera.hidden, false);
    assert.deepEqual([el.inicio.hidden, el.pie.hidden, el.sesion.hidden], [true, true, false]);
    assert.deepEqual(p.hechos, [`preparar ${respuesta.archivos} ${nombre ?? respuesta.nombre}`, `soltados ${respuesta.archivos}`]);
    p.pantalla.primeraImagen();
    assert.equal(el.espera.hidden, true);
  }
});

test('ending: back to the home screen with the end text, the back end told, full screen left', async () => {
  const p = preparar({ completa: true });
  p.pantalla.abrir({ nombre: 'x', archivos: true });
  p.pantalla.mostrarBloqueo('administrador');
  p.hechos.length = 0;
  p.pantalla.terminar('El otro equipo dejó de compartir.');
  await esperarTareas();
  const el = p.el;
  assert.deepEqual([el.inicio.hidden, el.pie.hidden, el.sesion.hidden, el.bloqueoSesion.hidden, el.soltar.hidden], [false, false, true, true, true]);
  assert.deepEqual(p.hechos, [
    'soltados false',
    'cerrar panel',
    'completa false',
    'nota error-conectar El otro equipo dejó de compartir. normal',
    'conexiones',
    'presencia',
  ]);
  assert.deepEqual(p.llamadas, [['desconectar', {}]]);
});

test('lock banner: the two reasons, "ninguno" hides it', () => {
  const p = preparar();
  const banda = p.el.bloqueoSesion;
  p.pantalla.mostrarBloqueo('protegida');
  assert.equal(banda.hidden, false);
  assert.match(banda.textContent, /^Windows le está mostrando un aviso de permisos/);
  p.pantalla.mostrarBloqueo('administrador');
  assert.match(banda.textContent, /^Esa ventana es de administrador/);
  p.pantalla.mostrarBloqueo('ninguno');
  assert.equal(banda.hidden, true);
});

test('bar buttons', async () => {
  const p = preparar({ fallaCtrl: true });
  const el = p.el;
  el.ctrlAltSupr.click();
  await esperarTareas();
  assert.deepEqual(p.llamadas, [['ctrl_alt_supr', {}]]);
  assert.deepEqual(p.avisos, ['no se pudo pedir Ctrl+Alt+Supr']);
  assert.equal(el.pantalla.enfocado, 1);
  el.pantallaCompleta.click();
  await esperarTareas();
  el.pantallaCompleta.click();
  await esperarTareas();
  assert.deepEqual(p.hechos, ['completa true', 'completa false']);
  assert.equal(el.pantalla.enfocado, 3);
  el.botonArchivos.click();
  el.desconectar.click();
  assert.deepEqual(p.hechos.slice(2), ['alternar panel', 'desconectar vista']);
});
