// Pieces every screen shares: the element table, notes, the wrappers around
// the bridge, help links, code fields and the dialogs' common rules.
import { invocar, escuchar, Canal } from './puente.js';
import { formatearCampoCodigo } from './formato.js';

export function porId(id) {
  const elemento = document.getElementById(id);
  if (!elemento) throw new Error(`falta #${id} en index.html`);
  return elemento;
}

// Every id the script uses, looked up once at load: a page that lacks one
// stops here.
const idsDeLaPagina = [
  // title bar and footer
  'cuenta', 'cuenta-texto', 'boton-cuenta', 'pie', 'version', 'abrir-ajustes', 'servidor-actual',
  // home: this machine
  'inicio', 'espera-equipo', 'datos-equipo', 'nombre-equipo', 'compartir', 'estado-anfitrion', 'cortar',
  'ayuda-compartir', 'credenciales', 'mi-id', 'codigo', 'otro-codigo', 'estado-servidor', 'mis-direcciones',
  'nota-anfitrion', 'mostrar-recibidos', 'desatendido', 'desatendido-estado', 'boton-desatendido',
  // home: connect form and connections
  'form-conectar', 'direccion', 'codigo-remoto', 'conectar', 'error-conectar', 'conexiones',
  'barra-conexiones', 'propios', 'titulo-propios', 'ayuda-propios', 'lista-propios', 'recientes',
  'titulo-recientes', 'lista-recientes', 'sin-conexiones',
  // session screen
  'sesion', 'nombre-remoto', 'medidas', 'ctrl-alt-supr', 'boton-archivos', 'pantalla-completa', 'desconectar',
  'pantalla', 'espera', 'bloqueo-sesion', 'soltar', 'soltar-a',
  // files panel
  'panel-archivos', 'cerrar-archivos', 'archivos-a', 'elegir-archivos', 'carpeta-arriba', 'carpeta-actual',
  'lista-carpeta', 'nota-carpeta', 'lista-transferencias', 'sin-transferencias',
  // server dialog
  'ajustes', 'form-ajustes', 'servidor', 'nota-ajustes', 'guardar-ajustes',
  // account dialog
  'dialogo-cuenta', 'form-entrar-cuenta', 'motivo-cuenta', 'sitio-cuenta', 'correo', 'clave-cuenta', 'ir-a-correo',
  'nota-entrar-cuenta', 'entrar-cuenta', 'form-correo', 'correo-clave', 'nota-correo', 'volver-correo',
  'mandar-codigo', 'form-codigo-cuenta', 'enviado-a', 'codigo-cuenta', 'clave-elegida', 'clave-elegida-repetida',
  'nota-codigo-cuenta', 'otro-correo', 'guardar-clave-cuenta', 'form-terminos-cuenta', 'sin-cuenta', 'terminos',
  'novedades', 'nota-terminos-cuenta', 'otro-correo-terminos', 'crear-cuenta', 'form-factor-cuenta',
  'ayuda-factor-cuenta', 'factor-cuenta', 'nota-factor-cuenta', 'volver-factor', 'entrar-factor',
  'form-activar-factor', 'motivo-activar-factor', 'volver-activar-factor', 'abrir-mi-cuenta',
  // technician dialog
  'dialogo-turno', 'form-correo-turno', 'empresa-turno', 'motivo-turno', 'sitio-turno', 'correo-turno',
  'clave-turno', 'activar-factor-turno', 'nota-correo-turno', 'entrar-turno', 'form-codigo-turno',
  'ayuda-codigo-turno', 'codigo-turno', 'nota-codigo-turno', 'volver-turno', 'entrar-codigo-turno',
  // unattended dialog
  'dialogo-desatendido', 'form-desatendido', 'ayuda-desatendido', 'modo-cuenta', 'modo-empresa', 'ayuda-cuenta',
  'ayuda-empresa', 'claves-desatendido', 'clave-nueva', 'clave-repetida', 'codigo-empresa', 'nota-desatendido',
  'activar-desatendido',
  // rename and password dialogs
  'dialogo-nombre', 'form-nombre', 'titulo-nombre', 'texto-nombre', 'campo-nombre', 'nota-nombre', 'guardar-nombre',
  'dialogo-clave', 'form-clave', 'titulo-clave', 'clave-equipo', 'recordar-clave', 'nota-clave', 'boton-clave',
];

function nombreDeId(id) {
  return id.replace(/-([a-z])/g, (_, letra) => letra.toUpperCase());
}

// `elementos.formConectar` is #form-conectar.
export const elementos = Object.fromEntries(idsDeLaPagina.map((id) => [nombreDeId(id), porId(id)]));

export function ponerNota(nota, texto, tono = 'normal') {
  nota.textContent = texto ?? '';
  nota.dataset.tono = tono;
  nota.hidden = !texto;
}

// A failure as the sentence the user reads: the back end answers a sentence,
// or a record with `mensaje` for a failed connection.
export function textoDeError(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.mensaje === 'string') return error.mensaje;
  if (error instanceof Error) return error.message;
  return String(error ?? '');
}

export function llamar(nombre, argumentos = {}) {
  return invocar(nombre, argumentos);
}

// A listener that fails to register only costs its updates.
export function escucharEvento(evento, manejador) {
  return escuchar(evento, manejador).catch((error) => {
    console.warn(`no se pudo escuchar «${evento}»: ${textoDeError(error)}`);
    return () => {};
  });
}

export function crearCanal(alMensaje) {
  return new Canal(alMensaje);
}

// Runs a command behind a button that stays disabled until it ends, however
// it ends.
export async function conBoton(boton, accion) {
  boton.disabled = true;
  try {
    return await accion();
  } finally {
    boton.disabled = false;
  }
}

export function alEnviar(form, manejador) {
  form.addEventListener('submit', (evento) => {
    evento.preventDefault();
    manejador(evento);
  });
}

export function abrirDialogo(dialogo, foco = null) {
  for (const nota of dialogo.querySelectorAll('.nota')) {
    if (nota.dataset.tono !== 'aviso') ponerNota(nota, '');
  }
  if (!dialogo.open) dialogo.showModal();
  foco?.focus();
}

export function cerrarDialogo(dialogo) {
  if (dialogo.open) dialogo.close();
}

export function prepararCampoCodigo(campo) {
  campo.addEventListener('input', () => {
    campo.value = formatearCampoCodigo(campo.value);
  });
}

// Areas whose failed links say why in a way of their own (the session
// screen opens its files panel on its note): area element -> (texto) => void.
export const avisosDeZona = new Map();

function visibleHasta(elemento, zona) {
  for (let e = elemento.parentElement; e && e !== zona; e = e.parentElement) {
    if (e.hidden || (e instanceof HTMLDialogElement && !e.open)) return false;
  }
  return true;
}

// A link's failure goes to the note of the area it sits in: the nearest
// note around it that is not in a hidden part nor a standing notice.
export function avisarDesde(elemento, texto) {
  for (let zona = elemento.parentElement; zona; zona = zona.parentElement) {
    const propio = avisosDeZona.get(zona);
    if (propio) {
      propio(texto);
      return;
    }
    const nota = [...zona.querySelectorAll('.nota')].find((n) => n.dataset.tono !== 'aviso' && visibleHasta(n, zona));
    if (nota) {
      ponerNota(nota, texto, 'falla');
      return;
    }
  }
  console.warn(texto);
}

// One listener serves every help link (`data-pagina`) and every "Cancelar"
// (`data-cerrar`), wherever the click lands inside them.
export function instalarComunes() {
  document.addEventListener('click', (evento) => {
    const objetivo = evento.target instanceof Element ? evento.target : evento.target?.parentElement;
    if (!objetivo) return;
    const enlace = objetivo.closest('[data-pagina]');
    if (enlace) {
      evento.preventDefault();
      llamar('abrir_pagina', { pagina: enlace.dataset.pagina }).catch((error) => avisarDesde(enlace, textoDeError(error)));
      return;
    }
    const cierre = objetivo.closest('[data-cerrar]');
    if (cierre) {
      const dialogo = cierre.closest('dialog');
      if (dialogo) cerrarDialogo(dialogo);
    }
  });
  for (const campo of [elementos.codigoRemoto, elementos.codigoCuenta, elementos.factorCuenta, elementos.codigoTurno]) {
    prepararCampoCodigo(campo);
  }
}
