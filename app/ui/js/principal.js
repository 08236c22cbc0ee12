// Entry of the page: wires the screens together, starts the page's timers
// and runs the start-up steps.
import { elementos, ponerNota, textoDeError, llamar, escucharEvento, instalarComunes } from './comun.js';
import { ventana } from './puente.js';
import { estadoInicio, ganchos, mostrarEquipo, cargarPropios, recargarPropios, consultarPresencia, cambiarCompartir, alSucesoAnfitrion, alTurnoCerrado, revisarInactividad, instalarInicio } from './inicio.js';
import { vistaSesion, abrirSesion, terminarSesion, instalarSesion } from './sesion.js';
import { abrirDialogoCuenta, abrirDialogoTurno, mostrarDesatendido, instalarDialogos } from './dialogos.js';
import { instalarArchivos } from './archivos.js';

export const periodos = {
  presencia: 20 * 1000,
  inactividad: 30 * 1000,
  recarga: 5 * 60 * 1000,
};

function conectarHome() {
  ganchos.conectar = (destino, codigo, opciones) => vistaSesion.conectar(destino, codigo, terminarSesion, opciones);
  ganchos.abrirSesion = abrirSesion;
  ganchos.abrirDialogoCuenta = abrirDialogoCuenta;
  ganchos.abrirDialogoTurno = abrirDialogoTurno;
  ganchos.mostrarDesatendido = mostrarDesatendido;
}

export async function iniciar() {
  instalarComunes();
  instalarInicio();
  instalarSesion();
  instalarDialogos();
  instalarArchivos();
  conectarHome();

  escucharEvento('anfitrion', alSucesoAnfitrion);
  escucharEvento('turno-cerrado', alTurnoCerrado);
  ventana.alCambiarFoco((enfocada) => {
    if (enfocada) recargarPropios();
  }).catch(() => {});
  setInterval(consultarPresencia, periodos.presencia);
  setInterval(revisarInactividad, periodos.inactividad);
  setInterval(recargarPropios, periodos.recarga);

  ventana.version().then((version) => {
    elementos.version.textContent = `v${version}`;
  }).catch(() => {});

  let registro;
  try {
    registro = await llamar('equipo');
  } catch (error) {
    elementos.esperaEquipo.textContent = textoDeError(error);
    elementos.esperaEquipo.classList.add('falla');
    return;
  }
  const sistema = String(registro?.sistema ?? '').replace(/[^a-z0-9-]/gi, '');
  if (sistema) document.body.classList.add(`so-${sistema}`);
  mostrarEquipo(registro);
  cargarPropios();
  if ((registro.desatendido || registro.compartirAlAbrir) && !estadoInicio.equipoActual.compartiendo) {
    await cambiarCompartir(true);
  }
  if (registro.compartirAlAbrir && estadoInicio.equipoActual.compartiendo) {
    ponerNota(elementos.notaAnfitrion, 'Brelm Vurno se abrió como administrador y sigue compartiendo, con un código nuevo.');
  }
  if (registro.alIniciar) ventana.minimizar().catch(() => {});
}

iniciar();
