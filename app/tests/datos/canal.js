// The page's half of the binary channel's test, on the window's own bridge:
// asks the back end for messages and answers with what reached the
// channel (type, length, FNV-1a of the bytes).
import { invocar, Canal } from './js/puente.js';

const caso = JSON.parse(decodeURIComponent(location.hash.slice(1)));
const fnv = (b) => {
  let h = 2166136261;
  for (const c of new Uint8Array(b)) h = Math.imul(h ^ c, 16777619) >>> 0;
  return h;
};
const r = { vistos: [] };
try {
  const canal = new Canal((m) => r.vistos.push({ tipo: m instanceof ArrayBuffer, largo: m.byteLength, huella: fnv(m) }));
  r.esperado = await invocar('mandar', { canal });
  const fin = Date.now() + 20000;
  while (r.vistos.length < caso.cuantos && Date.now() < fin) await new Promise((z) => setTimeout(z, 20));
  canal.cerrar();
} catch (e) {
  r.excepcion = String(e && e.stack ? e.stack : e);
}
webkit.messageHandlers.prueba.postMessage(JSON.stringify(r));
