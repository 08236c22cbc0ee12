// The session view's input capture on the window's own bridge, driven by
// real X input from the test: the view's "entrada" calls reach the test's
// command handler. "listo" answers once the test has finished its input.
import { invocar, Canal } from './js/puente.js';
import { VistaSesion } from './js/sesion_vista.js';

const r = {};
const lienzo = document.getElementById('pantalla');
const entorno = {
  invocar,
  Canal,
  ventana: window,
  ahora: () => performance.now(),
  cadaTanto: (f, ms) => setInterval(f, ms),
  pararTanto: (i) => clearInterval(i),
  porCuadro: (f) => requestAnimationFrame(f),
  cancelarCuadro: (i) => cancelAnimationFrame(i),
  luego: (f) => setTimeout(f, 0),
  decodificarImagen: (b) => createImageBitmap(new Blob([b], { type: 'image/jpeg' })),
  avisar: (...a) => console.warn(...a),
  codecs: async () => 1,
};
try {
  const vista = new VistaSesion(lienzo, {}, entorno);
  await vista.conectar('entrada', '', () => {});
  await invocar('listo', {});
  // Two frames, for the last pointer and wheel steps.
  await new Promise((z) => requestAnimationFrame(() => requestAnimationFrame(z)));
  r.teclasAntes = [...vista.teclas];
  vista.desconectar();
} catch (e) {
  r.excepcion = String(e && e.stack ? e.stack : e);
}
webkit.messageHandlers.prueba.postMessage(JSON.stringify(r));
