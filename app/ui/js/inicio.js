// The home screen: this machine's sharing card, the connect form, the
// remembered and own machines, the account bar and the technician's idle limit.
import { elementos, ponerNota, textoDeError, llamar, conBoton, alEnviar, abrirDialogo, cerrarDialogo } from './comun.js';
import { formatearCodigo, formatearDestinoTecleado, digitos, textoUltimaConexion, tiempoReal, esId, destinoVisible, nombreVisible } from './formato.js';
import { anotarConexion, olvidarConexion, buscarConexion, listarRecientes, idsPresencia, presencia, etiquetasPresencia, coincideBusqueda, sufijoCuenta } from './conexiones.js';

export const estadoInicio = {
  equipoActual: null,
  ultimoServidor: { estado: 'conectando', detalle: '' },
  propiosCargados: [],
  idsEnLinea: new Set(),
  presenciaSabida: false,
  ultimaCarga: 0,
  ultimaActividad: Date.now(),
  aRenombrar: null,
  equipoConClave: null,
};

// What home needs from the session view and the account dialogs; the entry
// module fills these in, so either side can be replaced on its own.
export const ganchos = {
  conectar: async () => {
    throw { mensaje: 'No se puede abrir una sesión todavía.' };
  },
  abrirSesion: () => {},
  abrirDialogoCuenta: () => {},
  abrirDialogoTurno: () => {},
  mostrarDesatendido: () => {},
};

export const inactividadMaxima = 30 * 60 * 1000;
export const esperaRecarga = 15 * 1000;

const textosServidor = {
  local: 'Sin servidor: solo en tu red',
  conectando: 'Conectando al servidor…',
  enLinea: 'Se puede entrar por internet',
  sinConexion: 'Sin conexión al servidor: solo en tu red',
};

const textosAnfitrion = {
  apagado: 'Nadie puede conectarse a este equipo.',
  esperando: 'Esperando conexión…',
};

function sesionVisible() {
  return !elementos.sesion.hidden;
}

function conCuentaOTurno() {
  const r = estadoInicio.equipoActual;
  return Boolean(r && (r.cuenta || r.tecnico));
}

function texto(valor) {
  return typeof valor === 'string' ? valor : '';
}

export function mostrarEquipo(registro) {
  if (!registro || typeof registro !== 'object') return;
  const r = registro;
  estadoInicio.equipoActual = r;
  const el = elementos;
  el.esperaEquipo.hidden = true;
  el.datosEquipo.hidden = false;
  el.nombreEquipo.textContent = texto(r.nombre);

  el.compartir.checked = Boolean(r.compartiendo);
  el.compartir.disabled = Boolean(r.siempre);

  el.credenciales.hidden = !r.compartiendo;
  el.ayudaCompartir.hidden = Boolean(r.compartiendo);
  el.miId.textContent = texto(r.id);
  el.codigo.textContent = formatearCodigo(texto(r.codigo));
  const direcciones = Array.isArray(r.direcciones) ? r.direcciones.filter((d) => typeof d === 'string') : [];
  const lista = document.createElement('span');
  lista.className = 'seleccionable';
  lista.textContent = direcciones.length ? direcciones.join(' · ') : 'sin red local';
  el.misDirecciones.replaceChildren('En tu red: ', lista);

  el.servidorActual.textContent = texto(r.servidor) || 'ninguno';
  el.abrirAjustes.hidden = false;
  mostrarServidor();

  ponerEstadoAnfitrion(r.compartiendo ? 'esperando' : 'apagado');
  mostrarCuenta();
  ganchos.mostrarDesatendido();
}

function ponerEstadoAnfitrion(estado, textoConectado = '') {
  elementos.estadoAnfitrion.dataset.estado = estado;
  elementos.estadoAnfitrion.textContent = estado === 'conectado' ? textoConectado : textosAnfitrion[estado];
  elementos.cortar.hidden = estado !== 'conectado';
}

function mostrarServidor() {
  const r = estadoInicio.equipoActual;
  if (!r) return;
  const linea = elementos.estadoServidor;
  const { estado, detalle } = texto(r.servidor).trim() ? estadoInicio.ultimoServidor : { estado: 'local', detalle: '' };
  linea.dataset.estado = estado;
  linea.textContent = estado !== 'rechazado' && textosServidor[estado] ? textosServidor[estado] : detalle;
  linea.title = estado === 'sinConexion' ? detalle : '';
}

export function reiniciarServidor() {
  estadoInicio.ultimoServidor = { estado: 'conectando', detalle: '' };
}

// Returns whether this machine shares afterwards.
export async function cambiarCompartir(activo) {
  const el = elementos;
  if (activo) reiniciarServidor();
  el.compartir.disabled = true;
  try {
    mostrarEquipo(await llamar('compartir', { activo }));
  } catch (error) {
    el.compartir.checked = Boolean(estadoInicio.equipoActual?.compartiendo);
    ponerNota(el.notaAnfitrion, textoDeError(error), 'falla');
  } finally {
    el.compartir.disabled = Boolean(estadoInicio.equipoActual?.siempre);
  }
  return Boolean(estadoInicio.equipoActual?.compartiendo);
}

function ponerCodigo(codigo) {
  if (estadoInicio.equipoActual) estadoInicio.equipoActual.codigo = codigo;
  elementos.codigo.textContent = formatearCodigo(codigo);
}

async function otroCodigo() {
  await conBoton(elementos.otroCodigo, async () => {
    try {
      const codigo = await llamar('renovar_codigo');
      if (typeof codigo === 'string') ponerCodigo(codigo);
    } catch {
      // The old code stays valid and shown.
    }
  });
}

// Ends a hosted session and makes its code useless.
async function cortarSesion() {
  const el = elementos;
  el.cortar.disabled = true;
  try {
    try {
      mostrarEquipo(await llamar('compartir', { activo: false }));
      const codigo = await llamar('renovar_codigo');
      if (typeof codigo === 'string') ponerCodigo(codigo);
    } catch {
      return;
    }
    // A failure to share again shows its own sentence instead of this note.
    if (await cambiarCompartir(true)) {
      ponerNota(el.notaAnfitrion, 'Cortaste la sesión. El código cambió: con el anterior ya no se puede entrar.');
    }
  } finally {
    el.cortar.disabled = false;
  }
}

export function alSucesoAnfitrion(suceso) {
  if (!suceso || typeof suceso !== 'object') return;
  const el = elementos;
  const nota = el.notaAnfitrion;
  const visor = nombreVisible(texto(suceso.visor));
  switch (suceso.tipo) {
    case 'conectado':
      ponerEstadoAnfitrion('conectado', `${visor} (${texto(suceso.direccion)}) está viendo y controlando este equipo.`);
      ponerNota(nota, '');
      break;
    case 'desconectado':
      ponerEstadoAnfitrion(estadoInicio.equipoActual?.compartiendo ? 'esperando' : 'apagado');
      ponerNota(nota, `Terminó la sesión con ${visor}. ${texto(suceso.motivo)}`.trim());
      break;
    case 'rechazado': {
      const direccion = texto(suceso.direccion);
      const donde = direccion === 'por internet' ? 'por internet' : `desde ${direccion}`;
      ponerNota(nota, `Alguien intentó entrar ${donde} con un código equivocado.`, 'aviso');
      break;
    }
    case 'codigoNuevo':
      if (typeof suceso.codigo === 'string') ponerCodigo(suceso.codigo);
      ponerNota(nota, 'Hubo varios intentos con códigos equivocados, así que el código cambió.', 'aviso');
      break;
    case 'servidor':
      estadoInicio.ultimoServidor = { estado: texto(suceso.estado), detalle: texto(suceso.detalle) };
      mostrarServidor();
      break;
    case 'archivoRecibido':
      ponerNota(nota, `${visor} te mandó «${texto(suceso.nombre)}». Quedó en Descargas › Brelm Vurno.`);
      el.mostrarRecibidos.hidden = false;
      break;
    case 'archivoLlevado':
      ponerNota(nota, `${visor} se llevó una copia de «${texto(suceso.nombre)}».`);
      break;
    default:
      // "bloqueo" concerns a block that this platform never shows.
      break;
  }
}

function ocuparConectar(ocupado) {
  elementos.conectar.disabled = ocupado;
  elementos.conectar.textContent = ocupado ? 'Conectando…' : 'Conectar';
}

async function enviarConectar() {
  const el = elementos;
  const destino = el.direccion.value.trim();
  const codigo = digitos(el.codigoRemoto.value);
  if (!destino) {
    ponerNota(el.errorConectar, 'Escribe el ID o la dirección del otro equipo.', 'falla');
    return;
  }
  if (codigo.length !== 6) {
    ponerNota(el.errorConectar, 'El código tiene 6 dígitos.', 'falla');
    return;
  }
  ponerNota(el.errorConectar, '');
  ocuparConectar(true);
  try {
    const sesion = await ganchos.conectar(destino, codigo, {});
    anotarConexion(destino, { ultima: Date.now() });
    el.codigoRemoto.value = '';
    ganchos.abrirSesion(sesion, buscarConexion(destino)?.nombre || sesion?.nombre);
  } catch (fallo) {
    const otraVez = () => el.formConectar.requestSubmit();
    if (fallo?.turno) ganchos.abrirDialogoTurno(texto(fallo.mensaje), otraVez);
    else if (fallo?.cuenta) ganchos.abrirDialogoCuenta(texto(fallo.mensaje), otraVez);
    else ponerNota(el.errorConectar, textoDeError(fallo), 'falla');
  } finally {
    ocuparConectar(false);
  }
}

// Connects to one of the account's or the company's machines, without a code.
export async function conectarPropio(equipo, clave = '', recordar = false) {
  const el = elementos;
  ponerNota(el.errorConectar, '');
  ocuparConectar(true);
  try {
    const sesion = await ganchos.conectar(equipo.id, clave, { desatendido: true, recordar });
    estadoInicio.equipoConClave = null;
    cerrarDialogo(el.dialogoClave);
    anotarConexion(equipo.id, { ultima: Date.now() });
    ganchos.abrirSesion(sesion, equipo.nombre);
  } catch (fallo) {
    const otraVez = () => conectarPropio(equipo, clave, recordar);
    if (fallo?.turno) ganchos.abrirDialogoTurno(texto(fallo.mensaje), otraVez);
    else if (fallo?.cuenta) ganchos.abrirDialogoCuenta(texto(fallo.mensaje), otraVez);
    else if (fallo?.clave) pedirClaveEquipo(equipo, clave ? textoDeError(fallo) : '');
    else if (el.dialogoClave.open) ponerNota(el.notaClave, textoDeError(fallo), 'falla');
    else ponerNota(el.errorConectar, textoDeError(fallo), 'falla');
  } finally {
    ocuparConectar(false);
    el.botonClave.disabled = false;
  }
}

function pedirClaveEquipo(equipo, error) {
  const el = elementos;
  estadoInicio.equipoConClave = equipo;
  el.tituloClave.textContent = `Entrar a ${equipo.nombre}`;
  if (!el.dialogoClave.open) {
    el.claveEquipo.value = '';
    el.recordarClave.checked = true;
    abrirDialogo(el.dialogoClave);
  }
  if (error) ponerNota(el.notaClave, error, 'falla');
  el.claveEquipo.focus();
  el.claveEquipo.select();
}

function enviarClave() {
  const el = elementos;
  const equipo = estadoInicio.equipoConClave;
  const clave = el.claveEquipo.value;
  if (!equipo) return;
  if (!clave) {
    ponerNota(el.notaClave, 'Escribe la clave de ese equipo.', 'falla');
    el.claveEquipo.focus();
    return;
  }
  el.botonClave.disabled = true;
  ponerNota(el.notaClave, '');
  conectarPropio(equipo, clave, el.recordarClave.checked);
}

function abrirDialogoNombre(destino, nombre, propio) {
  const el = elementos;
  estadoInicio.aRenombrar = { destino, propio };
  el.tituloNombre.textContent = nombre ? `Cambiar «${nombre}»` : 'Ponle un nombre';
  el.textoNombre.textContent = propio
    ? `Para reconocer ${destinoVisible(destino)}. Queda en tu cuenta: lo vas a ver así desde todos tus equipos.`
    : `Para reconocer ${destinoVisible(destino)}. Queda guardado en este equipo.`;
  el.campoNombre.value = nombre || '';
  abrirDialogo(el.dialogoNombre, el.campoNombre);
  el.campoNombre.select();
}

async function enviarNombre() {
  const el = elementos;
  const objetivo = estadoInicio.aRenombrar;
  if (!objetivo) return;
  const nombre = el.campoNombre.value.trim();
  if (!objetivo.propio) {
    anotarConexion(objetivo.destino, { nombre });
    cerrarDialogo(el.dialogoNombre);
    mostrarConexiones();
    return;
  }
  await conBoton(el.guardarNombre, async () => {
    try {
      const guardado = await llamar('renombrar_propio', { id: objetivo.propio.id, nombre });
      objetivo.propio.nombre = typeof guardado === 'string' ? guardado : nombre;
      cerrarDialogo(el.dialogoNombre);
      mostrarConexiones();
    } catch (error) {
      ponerNota(el.notaNombre, textoDeError(error), 'falla');
    }
  });
}

function prepararConexion(destino) {
  const el = elementos;
  el.direccion.value = destinoVisible(destino);
  el.codigoRemoto.value = '';
  ponerNota(el.errorConectar, 'Escribe el código que te dicten desde ese equipo.');
  el.codigoRemoto.focus();
}

export function icono(trazo) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  const camino = document.createElementNS(ns, 'path');
  camino.setAttribute('d', trazo);
  svg.append(camino);
  return svg;
}

const trazoLapiz = 'M4 20h4L19 9l-4-4L4 16v4z M13.5 6.5l4 4';

function botonDeTarjeta(clase, textoBoton, accion) {
  const boton = document.createElement('button');
  boton.type = 'button';
  boton.className = clase;
  boton.textContent = textoBoton;
  boton.addEventListener('click', (evento) => {
    evento.stopPropagation();
    accion();
  });
  return boton;
}

// One machine card from its `DatosTarjeta`.
export function crearTarjeta(datos) {
  const tarjeta = document.createElement('article');
  tarjeta.className = 'tarjeta';
  tarjeta.dataset.estado = datos.estado;

  const arriba = document.createElement('div');
  arriba.className = 'tarjeta-arriba';
  const marca = document.createElement('span');
  marca.className = 'presencia';
  marca.textContent = etiquetasPresencia[datos.estado] ?? '';
  arriba.append(marca);
  if (datos.renombrar) {
    const lapiz = botonDeTarjeta('lapiz', '', datos.renombrar);
    lapiz.title = 'Ponerle nombre';
    lapiz.setAttribute('aria-label', `Ponerle nombre a ${datos.nombre}`);
    lapiz.append(icono(trazoLapiz));
    arriba.append(lapiz);
  }

  const nombre = document.createElement('h4');
  nombre.className = 'tarjeta-nombre';
  nombre.textContent = datos.nombre;

  const linea = document.createElement('p');
  linea.className = 'tarjeta-id';
  linea.textContent = datos.grupo ? `${datos.destino} · ${datos.grupo}` : datos.destino;

  tarjeta.append(arriba, nombre, linea);
  if (typeof datos.ultima === 'number' && datos.ultima >= tiempoReal) {
    const ultima = document.createElement('p');
    ultima.className = 'tarjeta-ultima';
    ultima.textContent = textoUltimaConexion(datos.ultima);
    tarjeta.append(ultima);
  }

  const botones = document.createElement('div');
  botones.className = 'tarjeta-botones';
  botones.append(botonDeTarjeta('boton primario chico', datos.principal.texto, datos.principal.accion));
  if (datos.quitar) botones.append(botonDeTarjeta('boton fantasma chico', 'Quitar', datos.quitar));
  tarjeta.append(botones);
  tarjeta.addEventListener('click', () => datos.principal.accion());
  return tarjeta;
}

function parrafo(clase, contenido) {
  const p = document.createElement('p');
  p.className = clase;
  p.textContent = contenido;
  return p;
}

export function mostrarConexiones() {
  const el = elementos;
  const r = estadoInicio.equipoActual;
  const empresa = r?.empresa && typeof r.empresa === 'object' ? r.empresa : null;
  const sinTecnico = Boolean(empresa) && !r?.tecnico;
  const propios = estadoInicio.propiosCargados;
  const recientes = listarRecientes(propios.map((p) => p.id));
  const total = propios.length + recientes.length;

  el.barraConexiones.hidden = total < 4;
  if (el.barraConexiones.hidden) el.barraConexiones.value = '';
  const busqueda = el.barraConexiones.value;

  el.propios.hidden = !(sinTecnico || propios.length > 0);
  el.recientes.hidden = recientes.length === 0;
  el.sinConexiones.hidden = sinTecnico || total > 0;

  const sabida = estadoInicio.presenciaSabida;
  const enLinea = estadoInicio.idsEnLinea;

  // Own or company machines.
  const nombreEmpresa = empresa ? texto(empresa.nombre) : '';
  const tituloPropios = empresa ? `Equipos de ${nombreEmpresa}` : 'Tus equipos sin código';
  el.tituloPropios.parentElement.title = empresa
    ? 'Los de tus grupos: entras sin que haya nadie y sin clave, con tu turno de técnico.'
    : 'Entras sin que haya nadie, con tu cuenta y la clave de cada uno.';
  el.ayudaPropios.dataset.pagina = empresa ? 'ayuda/desatendido#tecnicos' : 'ayuda/desatendido#tus-equipos';
  if (sinTecnico) {
    el.tituloPropios.textContent = tituloPropios;
    const caja = document.createElement('div');
    caja.className = 'caja-tecnico';
    caja.append(
      parrafo('', `Entra como técnico para ver los equipos de ${nombreEmpresa} y entrar a ellos sin clave.`),
      botonDeTarjeta('boton primario chico', 'Entrar como técnico', () => ganchos.abrirDialogoTurno('', null)),
    );
    el.listaPropios.replaceChildren(caja);
  } else {
    const propiosFiltrados = propios.filter((p) => coincideBusqueda(busqueda, [p.nombre, p.id, p.grupo]));
    el.tituloPropios.textContent = tituloPropios + sufijoCuenta(propiosFiltrados.length, propios.length);
    const tarjetas = propiosFiltrados.map((p) => crearTarjeta({
      nombre: p.nombre,
      destino: p.id,
      grupo: p.grupo,
      ultima: buscarConexion(p.id)?.ultima,
      estado: presencia(p.id, sabida, enLinea),
      principal: { texto: 'Conectar', accion: () => conectarPropio(p) },
      renombrar: empresa ? null : () => abrirDialogoNombre(p.id, p.nombre, p),
    }));
    el.listaPropios.replaceChildren(...(tarjetas.length ? tarjetas : [parrafo('ninguno', 'Ninguno coincide con la búsqueda.')]));
  }

  // Remembered destinations.
  const recientesFiltrados = recientes.filter((c) => coincideBusqueda(busqueda, [c.nombre, c.destino]));
  el.tituloRecientes.textContent = 'Recientes' + sufijoCuenta(recientesFiltrados.length, recientes.length);
  const tarjetasRecientes = recientesFiltrados.map((c) => crearTarjeta({
    nombre: c.nombre || (esId(c.destino) ? 'Equipo por ID' : 'Equipo en tu red'),
    destino: c.destino,
    ultima: c.ultima,
    estado: presencia(c.destino, sabida, enLinea),
    principal: { texto: 'Conectar', accion: () => prepararConexion(c.destino) },
    renombrar: () => abrirDialogoNombre(c.destino, c.nombre ?? '', null),
    quitar: () => {
      olvidarConexion(c.destino);
      mostrarConexiones();
    },
  }));
  el.listaRecientes.replaceChildren(...(tarjetasRecientes.length ? tarjetasRecientes : [parrafo('ninguno', 'Ninguno coincide con la búsqueda.')]));
}

function equipoPropioValido(e) {
  return e && typeof e === 'object' && typeof e.id === 'string' && typeof e.nombre === 'string';
}

export async function cargarPropios() {
  estadoInicio.ultimaCarga = Date.now();
  let lista = [];
  if (conCuentaOTurno()) {
    try {
      const respuesta = await llamar('equipos_propios');
      lista = Array.isArray(respuesta) ? respuesta.filter(equipoPropioValido) : [];
    } catch {
      lista = [];
    }
  }
  estadoInicio.propiosCargados = lista;
  mostrarConexiones();
  consultarPresencia();
}

export function recargarPropios() {
  if (!conCuentaOTurno() || sesionVisible()) return;
  if (Date.now() - estadoInicio.ultimaCarga < esperaRecarga) return;
  cargarPropios();
}

export async function consultarPresencia() {
  const r = estadoInicio.equipoActual;
  const propios = estadoInicio.propiosCargados.map((p) => p.id);
  const ids = idsPresencia(propios);
  if (!ids.length || !r || !texto(r.servidor).trim() || sesionVisible()) return;
  let enLinea = [];
  try {
    const respuesta = await llamar('en_linea', { ids });
    enLinea = Array.isArray(respuesta) ? respuesta.filter((id) => typeof id === 'string') : [];
  } catch {
    enLinea = [];
  }
  estadoInicio.idsEnLinea = new Set(enLinea);
  estadoInicio.presenciaSabida = true;
  mostrarConexiones();
}

export async function alTurnoCerrado(aviso) {
  try {
    mostrarEquipo(await llamar('equipo'));
  } catch {
    // The last record stays; the list is emptied all the same.
  }
  estadoInicio.propiosCargados = [];
  mostrarConexiones();
  ponerNota(elementos.errorConectar, texto(aviso));
}

export async function terminarTurno(aviso) {
  try {
    mostrarEquipo(await llamar('cerrar_turno'));
  } catch (error) {
    console.warn(`no se pudo cerrar el turno: ${textoDeError(error)}`);
  }
  estadoInicio.propiosCargados = [];
  mostrarConexiones();
  ponerNota(elementos.errorConectar, aviso);
}

async function salirDeCuenta() {
  const el = elementos;
  const teniaDesatendido = Boolean(estadoInicio.equipoActual?.desatendido);
  try {
    mostrarEquipo(await llamar('salir'));
  } catch (error) {
    ponerNota(el.errorConectar, textoDeError(error), 'falla');
    return;
  }
  estadoInicio.propiosCargados = [];
  mostrarConexiones();
  if (teniaDesatendido) {
    ponerNota(el.notaAnfitrion, 'Saliste de tu cuenta, así que se apagó el acceso desatendido de este equipo.');
  }
}

function situacionCuenta() {
  const r = estadoInicio.equipoActual;
  if (r?.empresa && r.tecnico) return 'turno';
  if (r?.empresa) return 'empresa';
  if (r?.cuenta) return 'cuenta';
  return 'ninguna';
}

export function mostrarCuenta() {
  const el = elementos;
  const r = estadoInicio.equipoActual;
  el.cuenta.hidden = !r?.conCuentas;
  if (el.cuenta.hidden) return;
  const negrita = (contenido) => {
    const b = document.createElement('strong');
    b.textContent = contenido;
    return b;
  };
  switch (situacionCuenta()) {
    case 'turno':
      el.cuentaTexto.replaceChildren(`${texto(r.tecnico.rol)} de ${texto(r.tecnico.empresa)} · `, negrita(texto(r.tecnico.correo)));
      el.cuenta.title = 'Tu turno se cierra tras 30 minutos sin usar Brelm Vurno; vuelves con tu clave.';
      el.botonCuenta.textContent = 'Cerrar turno';
      break;
    case 'empresa':
      el.cuentaTexto.replaceChildren(`Equipo de ${texto(r.empresa.nombre)}`);
      el.cuenta.title = 'Para conectarte a otros equipos desde aquí, entra como técnico con tu correo y tu clave.';
      el.botonCuenta.textContent = 'Entrar como técnico';
      break;
    case 'cuenta':
      el.cuentaTexto.replaceChildren(negrita(texto(r.cuenta.correo)));
      el.cuenta.title = '';
      el.botonCuenta.textContent = 'Salir';
      break;
    default:
      el.cuentaTexto.replaceChildren('Sin cuenta');
      el.cuenta.title = 'Para conectarte por ID, entra a tu cuenta. Es gratis.';
      el.botonCuenta.textContent = 'Entrar a tu cuenta';
  }
}

async function botonCuenta() {
  switch (situacionCuenta()) {
    case 'turno':
      await conBoton(elementos.botonCuenta, () => terminarTurno('Cerraste tu turno. Para volver, entra con tu correo y tu clave.'));
      break;
    case 'empresa':
      ganchos.abrirDialogoTurno('', null);
      break;
    case 'cuenta':
      await conBoton(elementos.botonCuenta, salirDeCuenta);
      break;
    default:
      ganchos.abrirDialogoCuenta(undefined, null);
  }
}

export function anotarActividad() {
  estadoInicio.ultimaActividad = Date.now();
}

let cerrandoTurno = false;

// Every 30 seconds: an open session counts as activity; a technician's
// period ends after 30 minutes without any.
export async function revisarInactividad() {
  if (sesionVisible()) anotarActividad();
  const r = estadoInicio.equipoActual;
  if (cerrandoTurno || !r?.tecnico || Date.now() - estadoInicio.ultimaActividad <= inactividadMaxima) return;
  cerrandoTurno = true;
  try {
    await terminarTurno('Se cerró tu turno por 30 minutos sin usar Brelm Vurno. Para volver, entra con tu correo y tu clave.');
  } finally {
    cerrandoTurno = false;
  }
}

export function instalarInicio() {
  const el = elementos;
  el.compartir.addEventListener('change', () => {
    ponerNota(el.notaAnfitrion, '');
    cambiarCompartir(el.compartir.checked);
  });
  el.otroCodigo.addEventListener('click', otroCodigo);
  el.cortar.addEventListener('click', cortarSesion);
  el.mostrarRecibidos.addEventListener('click', () => {
    llamar('mostrar_archivo', { ruta: null }).catch((error) => ponerNota(el.notaAnfitrion, textoDeError(error), 'falla'));
  });
  el.direccion.addEventListener('input', () => {
    const escrito = el.direccion.value;
    const formado = formatearDestinoTecleado(escrito);
    if (formado === escrito) return;
    // The caret stays after the same digit it followed.
    const antes = digitos(escrito.slice(0, el.direccion.selectionStart ?? escrito.length)).length;
    el.direccion.value = formado;
    let posicion = 0;
    for (let vistos = 0; posicion < formado.length && vistos < antes; posicion++) {
      if (/\d/.test(formado[posicion])) vistos++;
    }
    el.direccion.setSelectionRange(posicion, posicion);
  });
  alEnviar(el.formConectar, enviarConectar);
  el.barraConexiones.addEventListener('input', mostrarConexiones);
  el.botonCuenta.addEventListener('click', botonCuenta);
  alEnviar(el.formClave, enviarClave);
  el.dialogoClave.addEventListener('close', () => {
    el.claveEquipo.value = '';
    estadoInicio.equipoConClave = null;
  });
  alEnviar(el.formNombre, enviarNombre);
  for (const tipo of ['pointerdown', 'pointermove', 'keydown', 'wheel']) {
    window.addEventListener(tipo, anotarActividad, { capture: true, passive: true });
  }
}
