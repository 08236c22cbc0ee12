// Stand-ins for what the page gives the session view: commands, channels,
// clock, timers, animation frames, image and video decoders, a canvas.
import { VistaSesion } from '../../ui/js/sesion_vista.js';

export class EventoFalso extends Event {
  constructor(tipo, campos = {}) {
    super(tipo, { cancelable: true });
    Object.assign(this, campos);
  }
  getModifierState(nombre) {
    return nombre === 'AltGraph' && this.altGraph === true;
  }
}

export class LienzoFalso extends EventTarget {
  constructor() {
    super();
    this.width = 300;
    this.height = 150;
    this.rect = { left: 100, top: 50, width: 800, height: 450 };
    this.dibujados = [];
    this.enfocado = 0;
  }
  getContext() {
    return { drawImage: (imagen, x, y) => this.dibujados.push({ imagen, x, y }) };
  }
  getBoundingClientRect() {
    return this.rect;
  }
  focus() {
    this.enfocado += 1;
  }
}

// A JPEG decode the test finishes by hand.
export class ImagenesFalsas {
  constructor() {
    this.pedidas = [];
  }
  decodificar(bytes) {
    return new Promise((resolver, rechazar) => this.pedidas.push({ bytes: [...bytes], resolver, rechazar }));
  }
  // Ends the oldest open decode with an image of the given size.
  async dar(ancho = 1600, alto = 900) {
    const p = this.pedidas.shift();
    const imagen = { width: ancho, height: alto, bytes: p.bytes, cerrada: false, close() { this.cerrada = true; } };
    p.resolver(imagen);
    await esperarTareas();
    return imagen;
  }
  async fallar() {
    this.pedidas.shift().rechazar(new Error('datos rotos'));
    await esperarTareas();
  }
}

export function hacerDecodificadorFalso() {
  const creados = [];
  class DecodificadorFalso {
    constructor({ output, error }) {
      this.output = output;
      this.error = error;
      this.state = 'unconfigured';
      this.decodeQueueSize = 0;
      this.configuraciones = [];
      this.trozos = [];
      creados.push(this);
    }
    configure(c) {
      this.configuraciones.push(c);
      this.state = 'configured';
    }
    decode(t) {
      this.trozos.push(t);
    }
    close() {
      this.state = 'closed';
    }
    // The engine's side.
    sacar(ancho = 1600, alto = 900) {
      const cuadro = { displayWidth: ancho, displayHeight: alto, cerrado: false, close() { this.cerrado = true; } };
      this.output(cuadro);
      return cuadro;
    }
    romper() {
      this.state = 'closed';
      this.error(new Error('decodificación rota'));
    }
  }
  class TrozoFalso {
    constructor({ type, timestamp, data }) {
      this.type = type;
      this.timestamp = timestamp;
      this.data = [...data];
    }
  }
  return { creados, DecodificadorFalso, TrozoFalso };
}

export function esperarTareas() {
  return new Promise((r) => setImmediate(r));
}

// A view on stand-ins; `p` holds them and what the view did with them.
export function prepararVista({ codecs = 3, respuesta = {}, fallo = null } = {}) {
  const p = {
    llamadas: [],
    canales: [],
    avisos: [],
    medidas: [],
    eventos: [],
    bloqueos: [],
    primeras: 0,
    reloj: 1000,
    intervalos: [],
    cuadros: [],
    luego: [],
    despues: [],
    imagenes: new ImagenesFalsas(),
    video: hacerDecodificadorFalso(),
    lienzo: new LienzoFalso(),
    ventana: new EventTarget(),
    respuesta: { nombre: 'PC de Ana', ancho: 1600, alto: 900, porServidor: false, codec: 'jpeg', archivos: true, ctrlAltSupr: false, ...respuesta },
    fallo,
  };
  class CanalFalso {
    constructor(alMensaje) {
      this.alMensaje = alMensaje;
      this.cerrado = false;
      p.canales.push(this);
    }
    cerrar() {
      this.cerrado = true;
    }
  }
  const entorno = {
    invocar: async (nombre, argumentos) => {
      p.llamadas.push([nombre, argumentos]);
      if (nombre === 'conectar') {
        if (p.fallo) throw p.fallo;
        return p.respuesta;
      }
      return null;
    },
    Canal: CanalFalso,
    ventana: p.ventana,
    ahora: () => p.reloj,
    cadaTanto: (f, ms) => p.intervalos.push({ f, ms }),
    pararTanto: (id) => {
      p.intervalos[id - 1] = null;
    },
    porCuadro: (f) => p.cuadros.push(f),
    cancelarCuadro: (id) => {
      p.cuadros[id - 1] = null;
    },
    luego: (f) => p.luego.push(f),
    despues: (f, ms) => p.despues.push({ f, ms }),
    cancelarDespues: (id) => {
      p.despues[id - 1] = null;
    },
    decodificarImagen: (bytes) => p.imagenes.decodificar(bytes),
    Decodificador: p.video.DecodificadorFalso,
    Trozo: p.video.TrozoFalso,
    avisar: (...a) => p.avisos.push(a.join(' ')),
    codecs: async () => codecs,
  };
  p.vista = new VistaSesion(
    p.lienzo,
    {
      alPrimeraImagen: () => (p.primeras += 1),
      alMedir: (t) => p.medidas.push(t),
      alEvento: (e) => p.eventos.push(e),
      alBloqueo: (m) => p.bloqueos.push(m),
    },
    entorno,
  );
  // The channels of the latest connection.
  p.canal = (nombre) => p.canales[p.canales.length - 3 + ['cuadros', 'fin', 'eventos'].indexOf(nombre)];
  // Input events only, in order.
  p.entradas = () => p.llamadas.filter(([n]) => n === 'entrada').map(([, a]) => a.evento);
  p.pedidosClave = () => p.llamadas.filter(([n]) => n === 'pedir_clave').length;
  // Runs the newest pending animation frame.
  p.unCuadro = () => {
    const f = p.cuadros.filter(Boolean).pop();
    p.cuadros = p.cuadros.map(() => null);
    f?.();
  };
  p.abrir = async (alTerminar = (t) => p.fines.push(t)) => {
    p.fines = p.fines || [];
    return p.vista.conectar('192.168.1.20', '123456', alTerminar);
  };
  p.fines = [];
  return p;
}

export const mensaje = (tipo, ...carga) => Uint8Array.of(tipo, ...carga).buffer;
