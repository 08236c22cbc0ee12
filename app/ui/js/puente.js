// The page's side of the bridge to the back end. Commands go through the
// window's script message handler and come back as one answer; the back
// end calls window.__vurno with events and channel messages.

// The rendezvous server of fresh settings (the build writes it).
export const servidorPorOmision = '@SERVIDOR_POR_OMISION@';

const manejador = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vurno;

const oyentes = new Map();  // event name -> Set of handlers
const canales = new Map();  // channel id -> Canal
let siguienteCanal = 1;

function enviar(mensaje) {
  if (!manejador) return Promise.reject('La página no está dentro de Brelm Vurno.');
  return manejador.postMessage(JSON.stringify(mensaje)).then((texto) => {
    const r = JSON.parse(texto);
    if (Object.prototype.hasOwnProperty.call(r, 'error')) throw r.error;
    return r.ok;
  });
}

export function invocar(nombre, argumentos = {}) {
  return enviar({ tipo: 'comando', nombre, argumentos });
}

export function escuchar(evento, manejadorEvento) {
  let lista = oyentes.get(evento);
  if (!lista) {
    lista = new Set();
    oyentes.set(evento, lista);
  }
  const propio = (carga) => manejadorEvento(carga);
  lista.add(propio);
  return Promise.resolve(() => {
    lista.delete(propio);
  });
}

// A channel the page passes as a command argument; the back end's messages
// reach `alMensaje` in send order (an ArrayBuffer on the binary channel,
// the parsed JSON value on the others). A binary channel's messages come
// from the web process's extension (`binario`) or, without it, from
// fetches of "/canal/<n>".
export class Canal {
  constructor(alMensaje) {
    this.id = siguienteCanal++;
    this.alMensaje = alMensaje;
    this.siguiente = 0;
    this.retenidos = new Map();
    this.cerrado = false;
    canales.set(this.id, this);
  }

  toJSON() {
    return { __canal__: this.id };
  }

  cerrar() {
    if (this.cerrado) return;
    this.cerrado = true;
    canales.delete(this.id);
    enviar({ tipo: 'cerrar', canal: this.id }).catch(() => {});
  }

  entregar(n, valor) {
    // Held back until every earlier message has been delivered.
    this.retenidos.set(n, valor);
    while (!this.cerrado && this.retenidos.has(this.siguiente)) {
      const v = this.retenidos.get(this.siguiente);
      this.retenidos.delete(this.siguiente);
      this.siguiente++;
      try {
        this.alMensaje(v);
      } catch (e) {
        console.warn('canal', this.id, e);
      }
    }
  }

  async leerBinario() {
    let pedido = 0;
    while (!this.cerrado) {
      let datos;
      try {
        const r = await fetch('/canal/' + this.id + '?n=' + pedido++, { cache: 'no-store' });
        if (r.status !== 200) break;
        datos = await r.arrayBuffer();
      } catch (e) {
        break;
      }
      const vista = new DataView(datos);
      let i = 0;
      while (i + 4 <= datos.byteLength && !this.cerrado) {
        const largo = vista.getUint32(i, true);
        i += 4;
        const mensaje = datos.slice(i, i + largo);
        i += largo;
        try {
          this.alMensaje(mensaje);
        } catch (e) {
          console.warn('canal', this.id, e);
        }
      }
    }
  }
}

function avisar(evento, carga) {
  const lista = oyentes.get(evento);
  if (!lista) return;
  for (const f of [...lista]) {
    try {
      f(carga);
    } catch (e) {
      console.warn('evento', evento, e);
    }
  }
}

const receptor = {
  evento(nombre, carga) {
    let valor;
    try {
      valor = JSON.parse(carga);
    } catch (e) {
      return;
    }
    avisar(nombre, valor);
  },
  mensaje(id, n, texto) {
    const canal = canales.get(id);
    if (!canal) return;
    let valor;
    try {
      valor = JSON.parse(texto);
    } catch (e) {
      return;
    }
    canal.entregar(n, valor);
  },
  abrirBinario(id, nativo) {
    const canal = canales.get(id);
    if (canal && !canal.leyendo) {
      canal.leyendo = true;
      if (!nativo) canal.leerBinario();
    }
  },
  binario(id, buffer) {
    const canal = canales.get(id);
    if (!canal || canal.cerrado) return;
    try {
      canal.alMensaje(buffer);
    } catch (e) {
      console.warn('canal', id, e);
    }
  },
};

function operar(op, argumentos = {}) {
  return enviar({ tipo: 'ventana', op, argumentos });
}

export const ventana = Object.freeze({
  version: () => operar('version'),
  nombre: () => operar('nombre'),
  minimizar: () => operar('minimizar'),
  ponerPantallaCompleta: (activa) => operar('ponerPantallaCompleta', { activa: !!activa }),
  esPantallaCompleta: () => operar('esPantallaCompleta'),
  empezarArrastre: () => operar('empezarArrastre'),
  alCambiarFoco: (manejadorFoco) => escuchar('ventana:foco', (enfocada) => manejadorFoco(enfocada === true)),
});

export function alSoltar(manejadorSoltar) {
  return escuchar('ventana:soltar', manejadorSoltar);
}

// What the shell calls, and the same API the modules import (for tests
// driving the page from outside).
receptor.api = Object.freeze({ invocar, escuchar, Canal, ventana, alSoltar });
window.__vurno = Object.freeze(receptor);

// Title bars: a primary press on an element marked data-arrastre (not on a
// control inside it) moves the window.
document.addEventListener('mousedown', (e) => {
  if (e.button !== 0) return;
  const objetivo = e.target instanceof Element ? e.target : null;
  if (!objetivo) return;
  const zona = objetivo.closest('[data-arrastre]');
  if (!zona) return;
  if (objetivo.closest('button, a, input, select, textarea, [data-pagina]')) return;
  e.preventDefault();
  ventana.empezarArrastre().catch(() => {});
});
