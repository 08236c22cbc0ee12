// The page's half of the JSON channel's bound: what the back end could put
// on two channels, and what reached them.
import { invocar, Canal } from './js/puente.js';

const r = { lleno: [], suelto: [] };
const llegan = async (lista, cuantos) => {
  const fin = Date.now() + 20000;
  while (lista.length < cuantos && Date.now() < fin) await new Promise((z) => setTimeout(z, 20));
};
try {
  // Two messages at once, before the page has run either.
  const lleno = new Canal((v) => r.lleno.push(v.length));
  r.deUnaVez = await invocar('mandar', { canal: lleno, veces: 2 });
  await llegan(r.lleno, 1);
  // One, then another once the first has been run: the bound counts only
  // what is on its way.
  const suelto = new Canal((v) => r.suelto.push(v.length));
  r.primero = await invocar('mandar', { canal: suelto, veces: 1 });
  await llegan(r.suelto, 1);
  r.segundo = await invocar('mandar', { canal: suelto, veces: 1 });
  await llegan(r.suelto, 2);
  lleno.cerrar();
  suelto.cerrar();
} catch (e) {
  r.excepcion = String(e && e.stack ? e.stack : e);
}
webkit.messageHandlers.prueba.postMessage(JSON.stringify(r));
