// Stand-ins for the account, technician and unattended-access dialogs: they
// open with their reason so the home screen's flows can reach them. The
// server dialog is complete.
import { elementos, ponerNota, textoDeError, llamar, conBoton, alEnviar, abrirDialogo, cerrarDialogo } from './comun.js';
import { estadoInicio, mostrarEquipo, reiniciarServidor } from './inicio.js';

export const motivoPorOmision = 'Para ayudar a alguien por internet hace falta una cuenta: entras con tu correo y tu clave. Para compartir tu pantalla no hace falta.';

export function abrirDialogoCuenta(motivo = motivoPorOmision, pendiente = null) {
  const el = elementos;
  void pendiente;
  el.motivoCuenta.textContent = motivo || motivoPorOmision;
  for (const form of el.dialogoCuenta.querySelectorAll('form')) form.hidden = form !== el.formEntrarCuenta;
  el.claveCuenta.value = '';
  abrirDialogo(el.dialogoCuenta, el.correo.value ? el.claveCuenta : el.correo);
}

export function abrirDialogoTurno(motivo = '', pendiente = null) {
  const el = elementos;
  void pendiente;
  const empresa = estadoInicio.equipoActual?.empresa;
  el.empresaTurno.textContent = empresa ? `Técnico · ${empresa.nombre}` : 'Técnico';
  el.motivoTurno.textContent = motivo || 'Entra con el correo y la clave de tu cuenta de Brelm Vurno.';
  el.formCorreoTurno.hidden = false;
  el.formCodigoTurno.hidden = true;
  el.claveTurno.value = '';
  abrirDialogo(el.dialogoTurno, el.correoTurno.value ? el.claveTurno : el.correoTurno);
}

export function mostrarDesatendido() {
  elementos.desatendido.hidden = true;
}

function abrirAjustes() {
  const el = elementos;
  el.servidor.value = estadoInicio.equipoActual?.servidor ?? '';
  abrirDialogo(el.ajustes, el.servidor);
}

async function guardarAjustes() {
  const el = elementos;
  await conBoton(el.guardarAjustes, async () => {
    reiniciarServidor();
    try {
      mostrarEquipo(await llamar('guardar_servidor', { servidor: el.servidor.value }));
      cerrarDialogo(el.ajustes);
    } catch (error) {
      ponerNota(el.notaAjustes, textoDeError(error), 'falla');
    }
  });
}

export function instalarDialogos() {
  const el = elementos;
  el.abrirAjustes.addEventListener('click', abrirAjustes);
  alEnviar(el.formAjustes, guardarAjustes);
  for (const dialogo of [el.dialogoCuenta, el.dialogoTurno, el.dialogoDesatendido]) {
    for (const form of dialogo.querySelectorAll('form')) alEnviar(form, () => {});
    dialogo.addEventListener('close', () => {
      for (const campo of dialogo.querySelectorAll('input[type="password"], .campo-codigo')) campo.value = '';
    });
  }
}
