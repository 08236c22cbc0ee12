// The server, account, technician and unattended-access dialogs. Each form
// that sends a request notes its dialog's counter first: a reply that comes
// back after the dialog moved on is dropped, except a successful log-in.
// Passwords and codes live only in their fields and in the pending request,
// and are cleared on every closing.
import { elementos, ponerNota, textoDeError, llamar, conBoton, alEnviar, abrirDialogo, cerrarDialogo } from './comun.js';
import { digitos } from './formato.js';
import { servidorPorOmision } from './puente.js';
import { estadoInicio, mostrarEquipo, reiniciarServidor, mostrarCuenta, cargarPropios, anotarActividad } from './inicio.js';
import { formatoCorreo, correoTecnico, claveCuentaValida, claveDesatendidoValida, largoClaveCuenta, avisoServidorAjeno, resumenDesatendido, notaInscrito } from './dialogos_reglas.js';

export const motivoPorOmision = 'Para ayudar a alguien por internet hace falta una cuenta: entras con tu correo y tu clave. Para compartir tu pantalla no hace falta.';

export const estadoDialogos = {
  pedidoCuenta: null,
  pendienteCuenta: null,
  pendienteTurno: null,
  vueltaCuenta: 0,
  vueltaTurno: 0,
  modoDesatendido: 'cuenta',
};

const textosDialogos = {
  revisaCorreo: 'Revisa el correo.',
  escribeClave: 'Escribe tu clave.',
  seisDigitos: 'El código tiene 6 dígitos.',
  noEntro: 'No se pudo entrar. Vuelve a intentarlo.',
  sinPedido: 'Vuelve a escribir tu correo y tu clave.',
  noTurno: 'No se pudo abrir el turno. Vuelve a intentarlo.',
};

function falla(nota, error) {
  ponerNota(nota, textoDeError(error), 'falla');
}

function avisarServidorAjeno(nota) {
  const aviso = avisoServidorAjeno(estadoInicio.equipoActual?.servidor, servidorPorOmision);
  ponerNota(nota, aviso, aviso ? 'aviso' : 'normal');
}

// -- server ---------------------------------------------------------------

function abrirAjustes() {
  const el = elementos;
  el.servidor.value = estadoInicio.equipoActual?.servidor ?? '';
  ponerNota(el.notaAjustes, '');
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
      falla(el.notaAjustes, error);
    }
  });
}

// -- account --------------------------------------------------------------

function formsCuenta() {
  const el = elementos;
  return [el.formEntrarCuenta, el.formCorreo, el.formCodigoCuenta, el.formTerminosCuenta, el.formFactorCuenta, el.formActivarFactor];
}

function mostrarFormCuenta(form) {
  estadoDialogos.vueltaCuenta += 1;
  for (const f of formsCuenta()) f.hidden = f !== form;
}

function borrarClaves() {
  const el = elementos;
  for (const campo of [el.claveCuenta, el.claveElegida, el.claveElegidaRepetida, el.codigoCuenta, el.factorCuenta]) campo.value = '';
}

export function abrirDialogoCuenta(motivo = motivoPorOmision, pendiente = null) {
  const el = elementos;
  estadoDialogos.pendienteCuenta = typeof pendiente === 'function' ? pendiente : null;
  el.motivoCuenta.textContent = motivo || motivoPorOmision;
  avisarServidorAjeno(el.sitioCuenta);
  abrirDialogo(el.dialogoCuenta);
  mostrarFormCuenta(el.formEntrarCuenta);
  el.claveCuenta.value = '';
  ponerNota(el.notaEntrarCuenta, '');
  (el.correo.value ? el.claveCuenta : el.correo).focus();
}

function regresarAEntrar(borrarClave = true) {
  const el = elementos;
  estadoDialogos.pedidoCuenta = null;
  if (borrarClave) el.claveCuenta.value = '';
  ponerNota(el.notaEntrarCuenta, '');
  mostrarFormCuenta(el.formEntrarCuenta);
  if (borrarClave) el.claveCuenta.focus();
}

function volverACorreo() {
  const el = elementos;
  estadoDialogos.pedidoCuenta = null;
  ponerNota(el.notaCorreo, '');
  mostrarFormCuenta(el.formCorreo);
  el.correoClave.focus();
}

function enviarCuenta(factor) {
  const p = estadoDialogos.pedidoCuenta;
  if (!p) return Promise.reject(textosDialogos.sinPedido);
  if (p.con === 'clave') return llamar('entrar', { correo: p.correo, clave: p.clave, factor });
  return llamar('elegir_clave', {
    correo: p.correo, codigo: p.codigo, clave: p.clave, factor, terminos: p.terminos, novedades: p.novedades,
  });
}

// Sends the pending request from a form and acts on the step it brings.
async function pasoCuenta(boton, nota, factor = null, alFallar = (error) => falla(nota, error)) {
  const vuelta = estadoDialogos.vueltaCuenta;
  let paso;
  boton.disabled = true;
  try {
    paso = await enviarCuenta(factor);
  } catch (error) {
    if (vuelta === estadoDialogos.vueltaCuenta) alFallar(error);
    return;
  } finally {
    boton.disabled = false;
  }
  seguirPaso(paso, vuelta, nota);
}

function errorFactor(mensaje) {
  const el = elementos;
  ponerNota(el.notaFactorCuenta, textoDeError(mensaje), 'falla');
  el.factorCuenta.value = '';
  el.factorCuenta.focus();
}

function seguirPaso(paso, vuelta, nota) {
  const el = elementos;
  if (paso?.paso === 'listo' && paso.cuenta && typeof paso.cuenta === 'object') {
    cuentaLista(paso.cuenta);
    return;
  }
  if (vuelta !== estadoDialogos.vueltaCuenta) return;
  const mensaje = typeof paso?.mensaje === 'string' ? paso.mensaje : '';
  switch (paso?.paso) {
    case 'terminos':
      el.sinCuenta.textContent = `Con ${estadoDialogos.pedidoCuenta?.correo ?? ''} no hay una cuenta de Brelm Vurno. Para crearla, con la clave que elegiste, acepta los términos: es una sola vez y queda anotado en tu cuenta.`;
      el.terminos.checked = false;
      el.novedades.checked = false;
      ponerNota(el.notaTerminosCuenta, '');
      mostrarFormCuenta(el.formTerminosCuenta);
      el.terminos.focus();
      break;
    case 'factor':
      if (el.formFactorCuenta.hidden) {
        el.ayudaFactorCuenta.textContent = mensaje;
        el.factorCuenta.value = '';
        ponerNota(el.notaFactorCuenta, '');
        mostrarFormCuenta(el.formFactorCuenta);
        el.factorCuenta.focus();
      } else {
        errorFactor(mensaje);
      }
      break;
    case 'activarFactor':
      estadoDialogos.pedidoCuenta = null;
      borrarClaves();
      el.motivoActivarFactor.textContent = mensaje;
      mostrarFormCuenta(el.formActivarFactor);
      el.abrirMiCuenta.focus();
      break;
    default:
      ponerNota(nota, textosDialogos.noEntro, 'falla');
  }
}

export function cuentaLista(cuenta) {
  const el = elementos;
  const abierto = el.dialogoCuenta.open;
  estadoDialogos.pedidoCuenta = null;
  if (estadoInicio.equipoActual) estadoInicio.equipoActual.cuenta = cuenta;
  mostrarCuenta();
  mostrarDesatendido();
  cargarPropios();
  cerrarDialogo(el.dialogoCuenta);
  const pendiente = estadoDialogos.pendienteCuenta;
  estadoDialogos.pendienteCuenta = null;
  if (abierto && pendiente) pendiente();
}

function entrarConClave() {
  const el = elementos;
  const correo = el.correo.value.trim();
  if (!formatoCorreo(correo)) {
    ponerNota(el.notaEntrarCuenta, textosDialogos.revisaCorreo, 'falla');
    el.correo.focus();
    return;
  }
  if (!el.claveCuenta.value) {
    ponerNota(el.notaEntrarCuenta, textosDialogos.escribeClave, 'falla');
    el.claveCuenta.focus();
    return;
  }
  ponerNota(el.notaEntrarCuenta, '');
  estadoDialogos.pedidoCuenta = { con: 'clave', correo, clave: el.claveCuenta.value };
  pasoCuenta(el.entrarCuenta, el.notaEntrarCuenta);
}

function irACorreo() {
  const el = elementos;
  el.correoClave.value = el.correo.value.trim();
  ponerNota(el.notaCorreo, '');
  mostrarFormCuenta(el.formCorreo);
  el.correoClave.focus();
}

async function mandarCodigo() {
  const el = elementos;
  const correo = el.correoClave.value.trim();
  if (!formatoCorreo(correo)) {
    ponerNota(el.notaCorreo, textosDialogos.revisaCorreo, 'falla');
    el.correoClave.focus();
    return;
  }
  const vuelta = estadoDialogos.vueltaCuenta;
  let respuesta;
  el.mandarCodigo.disabled = true;
  try {
    respuesta = await llamar('pedir_codigo', { correo });
  } catch (error) {
    if (vuelta === estadoDialogos.vueltaCuenta) falla(el.notaCorreo, error);
    return;
  } finally {
    el.mandarCodigo.disabled = false;
  }
  if (vuelta !== estadoDialogos.vueltaCuenta) return;
  el.correo.value = correo;
  el.enviadoA.textContent = `${typeof respuesta === 'string' ? respuesta : ''} Vale 10 minutos; si no llega, revisa el correo no deseado. Escríbelo junto con la clave que elijas.`.trim();
  el.codigoCuenta.value = '';
  el.claveElegida.value = '';
  el.claveElegidaRepetida.value = '';
  ponerNota(el.notaCodigoCuenta, '');
  mostrarFormCuenta(el.formCodigoCuenta);
  el.codigoCuenta.focus();
}

function guardarClaveCuenta() {
  const el = elementos;
  const nota = el.notaCodigoCuenta;
  const codigo = digitos(el.codigoCuenta.value);
  if (codigo.length !== 6) {
    ponerNota(nota, textosDialogos.seisDigitos, 'falla');
    el.codigoCuenta.focus();
    return;
  }
  if (!claveCuentaValida(el.claveElegida.value)) {
    ponerNota(nota, `La clave tiene que tener al menos ${largoClaveCuenta} caracteres.`, 'falla');
    el.claveElegida.focus();
    return;
  }
  if (el.claveElegida.value !== el.claveElegidaRepetida.value) {
    ponerNota(nota, 'Las dos claves no son iguales: escríbela otra vez.', 'falla');
    el.claveElegidaRepetida.focus();
    return;
  }
  ponerNota(nota, '');
  estadoDialogos.pedidoCuenta = {
    con: 'codigo', correo: el.correoClave.value.trim(), codigo, clave: el.claveElegida.value, terminos: false, novedades: false,
  };
  pasoCuenta(el.guardarClaveCuenta, nota);
}

function crearCuenta() {
  const el = elementos;
  if (!el.terminos.checked) {
    ponerNota(el.notaTerminosCuenta, 'Para crear tu cuenta, acepta los términos de uso y la política de privacidad.', 'falla');
    return;
  }
  const p = estadoDialogos.pedidoCuenta;
  if (p?.con !== 'codigo') {
    volverACorreo();
    return;
  }
  ponerNota(el.notaTerminosCuenta, '');
  p.terminos = true;
  p.novedades = el.novedades.checked;
  pasoCuenta(el.crearCuenta, el.notaTerminosCuenta);
}

function entrarConFactor() {
  const el = elementos;
  const factor = digitos(el.factorCuenta.value);
  if (factor.length !== 6) {
    ponerNota(el.notaFactorCuenta, textosDialogos.seisDigitos, 'falla');
    el.factorCuenta.focus();
    return;
  }
  ponerNota(el.notaFactorCuenta, '');
  pasoCuenta(el.entrarFactor, el.notaFactorCuenta, factor, errorFactor);
}

// -- technician -----------------------------------------------------------

function mostrarFormTurno(form) {
  const el = elementos;
  estadoDialogos.vueltaTurno += 1;
  el.formCorreoTurno.hidden = form !== el.formCorreoTurno;
  el.formCodigoTurno.hidden = form !== el.formCodigoTurno;
}

export function abrirDialogoTurno(motivo = '', pendiente = null) {
  const el = elementos;
  estadoDialogos.pendienteTurno = typeof pendiente === 'function' ? pendiente : null;
  const empresa = estadoInicio.equipoActual?.empresa;
  el.empresaTurno.textContent = empresa && typeof empresa.nombre === 'string' ? `Técnico · ${empresa.nombre}` : 'Técnico';
  el.motivoTurno.textContent = motivo || 'Entra con el correo y la clave de tu cuenta de Brelm Vurno.';
  avisarServidorAjeno(el.sitioTurno);
  ponerNota(el.notaCorreoTurno, '');
  ponerNota(el.notaCodigoTurno, '');
  el.activarFactorTurno.hidden = true;
  el.claveTurno.value = '';
  mostrarFormTurno(el.formCorreoTurno);
  abrirDialogo(el.dialogoTurno);
  (el.correoTurno.value ? el.claveTurno : el.correoTurno).focus();
}

function errorCodigoTurno(mensaje) {
  const el = elementos;
  ponerNota(el.notaCodigoTurno, textoDeError(mensaje), 'falla');
  el.codigoTurno.value = '';
  el.codigoTurno.focus();
}

async function entrarComoTecnico(factor, boton, nota, alFallar = (error) => falla(nota, error)) {
  const el = elementos;
  const vuelta = estadoDialogos.vueltaTurno;
  let paso;
  boton.disabled = true;
  try {
    paso = await llamar('abrir_turno', { correo: el.correoTurno.value.trim(), clave: el.claveTurno.value, factor });
  } catch (error) {
    if (vuelta === estadoDialogos.vueltaTurno) alFallar(error);
    return;
  } finally {
    boton.disabled = false;
  }
  if (paso?.paso === 'listo' && paso.equipo && typeof paso.equipo === 'object') {
    turnoAbierto(paso.equipo);
    return;
  }
  if (vuelta !== estadoDialogos.vueltaTurno) return;
  const mensaje = typeof paso?.mensaje === 'string' ? paso.mensaje : '';
  switch (paso?.paso) {
    case 'factor':
      if (el.formCodigoTurno.hidden) {
        el.ayudaCodigoTurno.textContent = `${mensaje} Te lo pedimos al empezar el turno; después, hasta que termine, basta tu clave.`.trim();
        el.codigoTurno.value = '';
        ponerNota(el.notaCodigoTurno, '');
        mostrarFormTurno(el.formCodigoTurno);
        el.codigoTurno.focus();
      } else {
        errorCodigoTurno(mensaje);
      }
      break;
    case 'activarFactor':
      mostrarFormTurno(el.formCorreoTurno);
      ponerNota(el.notaCorreoTurno, mensaje, 'falla');
      el.activarFactorTurno.hidden = false;
      el.activarFactorTurno.focus();
      break;
    default:
      ponerNota(nota, textosDialogos.noTurno, 'falla');
  }
}

function turnoAbierto(equipo) {
  const el = elementos;
  const abierto = el.dialogoTurno.open;
  mostrarEquipo(equipo);
  anotarActividad();
  cerrarDialogo(el.dialogoTurno);
  ponerNota(el.errorConectar, '');
  cargarPropios();
  const pendiente = estadoDialogos.pendienteTurno;
  estadoDialogos.pendienteTurno = null;
  if (abierto && pendiente) pendiente();
}

function entrarTurno() {
  const el = elementos;
  if (!correoTecnico(el.correoTurno.value)) {
    ponerNota(el.notaCorreoTurno, 'Escribe tu correo.', 'falla');
    el.correoTurno.focus();
    return;
  }
  if (!el.claveTurno.value) {
    ponerNota(el.notaCorreoTurno, textosDialogos.escribeClave, 'falla');
    el.claveTurno.focus();
    return;
  }
  ponerNota(el.notaCorreoTurno, '');
  el.activarFactorTurno.hidden = true;
  entrarComoTecnico(null, el.entrarTurno, el.notaCorreoTurno);
}

function entrarCodigoTurno() {
  const el = elementos;
  const factor = digitos(el.codigoTurno.value);
  if (factor.length !== 6) {
    ponerNota(el.notaCodigoTurno, textosDialogos.seisDigitos, 'falla');
    el.codigoTurno.focus();
    return;
  }
  ponerNota(el.notaCodigoTurno, '');
  entrarComoTecnico(factor, el.entrarCodigoTurno, el.notaCodigoTurno, errorCodigoTurno);
}

function volverTurno() {
  const el = elementos;
  el.claveTurno.value = '';
  mostrarFormTurno(el.formCorreoTurno);
  ponerNota(el.notaCorreoTurno, '');
  el.claveTurno.focus();
}

// -- unattended access ------------------------------------------------------

export function mostrarDesatendido() {
  const el = elementos;
  const resumen = resumenDesatendido(estadoInicio.equipoActual);
  el.desatendido.hidden = !resumen;
  if (!resumen) return;
  el.desatendidoEstado.textContent = resumen.estado;
  el.botonDesatendido.textContent = resumen.boton;
  el.desatendido.title = resumen.titulo;
}

function borrarDesatendido() {
  const el = elementos;
  el.claveNueva.value = '';
  el.claveRepetida.value = '';
  el.codigoEmpresa.value = '';
}

function elegirModo(modo) {
  const el = elementos;
  const cuenta = modo === 'cuenta';
  estadoDialogos.modoDesatendido = cuenta ? 'cuenta' : 'empresa';
  el.modoCuenta.setAttribute('aria-selected', String(cuenta));
  el.modoEmpresa.setAttribute('aria-selected', String(!cuenta));
  el.ayudaCuenta.hidden = !cuenta;
  el.ayudaEmpresa.hidden = cuenta;
  el.activarDesatendido.textContent = cuenta ? 'Activar' : 'Unir a la empresa';
  el.ayudaDesatendido.dataset.pagina = cuenta ? 'ayuda/desatendido#tus-equipos' : 'ayuda/desatendido#empresa';
  el.clavesDesatendido.hidden = !cuenta;
  el.codigoEmpresa.hidden = cuenta;
  ponerNota(el.notaDesatendido, '');
  (cuenta ? el.claveNueva : el.codigoEmpresa).focus();
}

async function botonDesatendido() {
  const el = elementos;
  const r = estadoInicio.equipoActual;
  if (!r) return;
  if (!r.desatendido) {
    borrarDesatendido();
    el.modoCuenta.hidden = !r.cuenta;
    abrirDialogo(el.dialogoDesatendido);
    elegirModo(r.cuenta ? 'cuenta' : 'empresa');
    return;
  }
  const deEmpresa = Boolean(r.empresa);
  await conBoton(el.botonDesatendido, async () => {
    try {
      mostrarEquipo(await llamar('desactivar_desatendido'));
      ponerNota(el.notaAnfitrion, deEmpresa
        ? 'Saliste de la empresa: ya no se puede entrar a este equipo sin código.'
        : 'Apagaste el acceso desatendido: ya no se puede entrar a este equipo sin código.');
    } catch (error) {
      falla(el.notaAnfitrion, error);
    }
  });
}

async function activarDesatendido() {
  const el = elementos;
  const nota = el.notaDesatendido;
  const empresa = estadoDialogos.modoDesatendido === 'empresa';
  const codigo = el.codigoEmpresa.value.trim();
  const clave = el.claveNueva.value;
  if (empresa && !codigo) {
    ponerNota(nota, 'Pega el código de la empresa.', 'falla');
    el.codigoEmpresa.focus();
    return;
  }
  if (!empresa && !claveDesatendidoValida(clave)) {
    ponerNota(nota, 'La clave tiene que tener 8 caracteres o más.', 'falla');
    el.claveNueva.focus();
    return;
  }
  if (!empresa && clave !== el.claveRepetida.value) {
    ponerNota(nota, 'Las dos claves no son iguales.', 'falla');
    el.claveRepetida.focus();
    return;
  }
  ponerNota(nota, '');
  await conBoton(el.activarDesatendido, async () => {
    reiniciarServidor();
    try {
      if (empresa) {
        const registro = await llamar('inscribir', { codigo });
        mostrarEquipo(registro);
        cerrarDialogo(el.dialogoDesatendido);
        const nombre = typeof registro?.empresa?.nombre === 'string' ? registro.empresa.nombre : '';
        ponerNota(el.notaAnfitrion, notaInscrito(nombre));
      } else {
        mostrarEquipo(await llamar('activar_desatendido', { clave }));
        cerrarDialogo(el.dialogoDesatendido);
        ponerNota(el.notaAnfitrion, 'Listo: entra a este equipo desde tus otros equipos, en «Tus equipos», con la clave que elegiste.');
      }
    } catch (error) {
      falla(nota, error);
    } finally {
      borrarDesatendido();
    }
  });
}

// -- wiring -----------------------------------------------------------------

export function instalarDialogos() {
  const el = elementos;
  el.servidor.placeholder = servidorPorOmision;
  el.abrirAjustes.addEventListener('click', abrirAjustes);
  alEnviar(el.formAjustes, guardarAjustes);

  alEnviar(el.formEntrarCuenta, entrarConClave);
  el.irACorreo.addEventListener('click', irACorreo);
  alEnviar(el.formCorreo, mandarCodigo);
  el.volverCorreo.addEventListener('click', () => regresarAEntrar(false));
  alEnviar(el.formCodigoCuenta, guardarClaveCuenta);
  el.otroCorreo.addEventListener('click', volverACorreo);
  alEnviar(el.formTerminosCuenta, crearCuenta);
  el.otroCorreoTerminos.addEventListener('click', volverACorreo);
  alEnviar(el.formFactorCuenta, entrarConFactor);
  el.volverFactor.addEventListener('click', () => regresarAEntrar());
  alEnviar(el.formActivarFactor, () => {});
  el.volverActivarFactor.addEventListener('click', () => regresarAEntrar());
  el.dialogoCuenta.addEventListener('close', () => {
    estadoDialogos.vueltaCuenta += 1;
    estadoDialogos.pedidoCuenta = null;
    borrarClaves();
  });

  alEnviar(el.formCorreoTurno, entrarTurno);
  alEnviar(el.formCodigoTurno, entrarCodigoTurno);
  el.volverTurno.addEventListener('click', volverTurno);
  el.dialogoTurno.addEventListener('close', () => {
    estadoDialogos.vueltaTurno += 1;
    el.claveTurno.value = '';
    el.codigoTurno.value = '';
  });

  el.botonDesatendido.addEventListener('click', botonDesatendido);
  el.modoCuenta.addEventListener('click', () => elegirModo('cuenta'));
  el.modoEmpresa.addEventListener('click', () => elegirModo('empresa'));
  alEnviar(el.formDesatendido, activarDesatendido);
  el.dialogoDesatendido.addEventListener('close', borrarDesatendido);
}
