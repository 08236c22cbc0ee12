// Placeholder page: the product's name and version.
import { ventana } from './puente.js';

async function iniciar() {
  const nombre = document.getElementById('nombre');
  const version = document.getElementById('version');
  try {
    nombre.textContent = await ventana.nombre();
    version.textContent = 'v' + (await ventana.version());
  } catch (e) {
    console.warn('versión', e);
  }
}

iniciar();
