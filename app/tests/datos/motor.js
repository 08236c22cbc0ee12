// Drives the session view in the real engine with frames the test made:
// real image and video decoders, canvas, timers and animation frames; the
// commands and channels are stand-ins that record what the view sends.
import { VistaSesion } from './js/sesion_vista.js';
import { probarCodecs } from './js/sesion_reglas.js';

const caso = JSON.parse(decodeURIComponent(location.hash.slice(1)));
const r = { caso, codecs: await probarCodecs(globalThis.VideoDecoder), avisos: [], conectar: [], fases: [], pedidosClave: 0 };
const lienzo = document.getElementById('pantalla');
const esperar = (ms) => new Promise((z) => setTimeout(z, ms));

class Canal {
  constructor(f) {
    this.alMensaje = f;
  }
  cerrar() {}
}
let canales = null;
let medida = '';
const entorno = {
  invocar: async (nombre, a) => {
    if (nombre === 'conectar') {
      r.conectar.push(a.codecs);
      canales = a;
      return { nombre: 'prueba', ancho: 1600, alto: 900, porServidor: false, codec: caso.codec, archivos: false, ctrlAltSupr: false };
    }
    if (nombre === 'pedir_clave') r.pedidosClave += 1;
    return null;
  },
  Canal,
  ventana: window,
  ahora: () => performance.now(),
  cadaTanto: (f, ms) => setInterval(f, ms),
  pararTanto: (i) => clearInterval(i),
  porCuadro: (f) => requestAnimationFrame(f),
  cancelarCuadro: (i) => cancelAnimationFrame(i),
  luego: (f) => setTimeout(f, 0),
  decodificarImagen: (b) => createImageBitmap(new Blob([b], { type: 'image/jpeg' })),
  Decodificador: globalThis.VideoDecoder,
  Trozo: globalThis.EncodedVideoChunk,
  avisar: (...a) => r.avisos.push(a.join(' ')),
  codecs: () => probarCodecs(globalThis.VideoDecoder),
  // The meter runs by hand here, once per phase.
  tiempos: { medidor: 1e9 },
};
const vista = new VistaSesion(lienzo, { alMedir: (t) => (medida = t), alPrimeraImagen: () => (r.primeraImagen = true) }, entorno);

// Every picture put on the canvas, counted.
let dibujados = 0;
const lienzo2d = vista.lienzo2d.bind(vista);
vista.lienzo2d = () => {
  const c = lienzo2d();
  return { drawImage: (...a) => (dibujados++, c.drawImage(...a)) };
};

async function reposar() {
  for (let i = 0; i < 200; i++) {
    await esperar(20);
    const cola = vista.decodificador?.decodeQueueSize ?? 0;
    if (!vista.dibujando && cola === 0 && i > 10) return;
  }
}

function muestras() {
  const c = lienzo.getContext('2d');
  return caso.puntos.map(([x, y]) => (lienzo.width > x && lienzo.height > y ? [...c.getImageData(x, y, 1, 1).data.slice(0, 3)] : null));
}

try {
  await vista.conectar('prueba', '', () => {});
  for (const fase of caso.fases) {
    const mensajes = [];
    for (const nombre of fase) mensajes.push(await (await fetch('/datos/' + nombre)).arrayBuffer());
    // A pause of 0 hands the whole phase over at once, as a burst from the
    // channel does.
    for (const datos of mensajes) {
      canales.cuadros.alMensaje(datos);
      if (caso.pausa > 0) await esperar(caso.pausa);
    }
    await reposar();
    vista.medir();
    r.fases.push({ tamano: [lienzo.width, lienzo.height], muestras: muestras(), medida, dibujados });
    dibujados = 0;
  }
  vista.desconectar();
  await vista.conectar('prueba', '', () => {});
  vista.desconectar();
} catch (e) {
  r.excepcion = String(e && e.stack ? e.stack : e);
}
webkit.messageHandlers.prueba.postMessage(JSON.stringify(r));
