// Test double of the window's bridge, served in place of puente.js by the
// page tests only. The record, the replies and the events are driven from
// the test through `window.__falso`.
const config = JSON.parse(decodeURIComponent(location.hash.slice(1) || '{}'));
const registroBase = {
  nombre: 'oficina-ana', id: '482 913 557', direcciones: ['192.168.1.20', '10.8.0.2'], puerto: 47800,
  codigo: '739201', servidor: '', compartiendo: false, porServicio: false, siempre: false, sistema: 'linux',
  cuenta: null, conCuentas: false, desatendido: false, empresa: null, tecnico: null, alIniciar: false,
  administrador: false, compartirAlAbrir: false,
};

const falso = {
  equipo: { ...registroBase, ...config.equipo },
  propios: config.propios ?? [],
  enLinea: config.enLinea ?? [],
  registro: [],
  manejadores: {},
  focos: [],
  arrastres: [],
  minimizado: 0,
  pantallaCompleta: [],
  canales: null,
  respuestas: {},
  emitir(evento, carga) {
    for (const m of this.manejadores[evento] ?? []) m(carga);
  },
  arrastre(suceso) {
    for (const m of this.arrastres) m(suceso);
  },
  foco(enfocada) {
    for (const m of this.focos) m(enfocada);
  },
  llamadas(nombre) {
    return this.registro.filter((r) => r[0] === nombre).map((r) => r[1]);
  },
  fin(texto) {
    this.canales?.fin.alMensaje(texto);
  },
};
window.__falso = falso;

const copiaEquipo = () => JSON.parse(JSON.stringify(falso.equipo));

const porOmision = {
  equipo: () => {
    if (config.fallaEquipo) throw config.fallaEquipo;
    return copiaEquipo();
  },
  compartir: (a) => {
    falso.equipo.compartiendo = Boolean(a.activo);
    return copiaEquipo();
  },
  renovar_codigo: () => {
    falso.equipo.codigo = String((Number(falso.equipo.codigo) + 111111) % 1000000).padStart(6, '0');
    return falso.equipo.codigo;
  },
  equipos_propios: () => falso.propios,
  en_linea: (a) => {
    const respuesta = falso.enLinea.filter((id) => a.ids.includes(id));
    if (!config.retenerPresencia) return respuesta;
    return new Promise((listo) => {
      falso.soltarPresencia = () => listo(respuesta);
    });
  },
  conectar: (a) => {
    falso.canales = { fin: a.fin, cuadros: a.cuadros, eventos: a.eventos };
    return { nombre: 'pc-juan', ancho: 1600, alto: 900, porServidor: false, codec: 'jpeg', archivos: true, ctrlAltSupr: false };
  },
  cerrar_turno: () => {
    falso.equipo.tecnico = null;
    return copiaEquipo();
  },
  salir: () => {
    falso.equipo.cuenta = null;
    falso.equipo.desatendido = false;
    return copiaEquipo();
  },
  renombrar_propio: (a) => a.nombre,
  guardar_servidor: (a) => {
    falso.equipo.servidor = a.servidor;
    return copiaEquipo();
  },
};

export const servidorPorOmision = 'encuentro.brelmit.com';

export class Canal {
  constructor(alMensaje) {
    this.alMensaje = alMensaje;
    this.cerrado = false;
  }
  cerrar() {
    this.cerrado = true;
  }
}

function legible(args) {
  const r = {};
  for (const [k, v] of Object.entries(args)) r[k] = v instanceof Canal ? '[canal]' : v;
  return r;
}

export async function invocar(nombre, argumentos = {}) {
  falso.registro.push([nombre, legible(argumentos)]);
  const manejador = falso.respuestas[nombre] ?? porOmision[nombre] ?? (() => null);
  return manejador(argumentos);
}

export async function escuchar(evento, manejador) {
  (falso.manejadores[evento] ??= []).push(manejador);
  return () => {};
}

export const ventana = {
  version: async () => '0.15.0',
  nombre: async () => 'vurno',
  minimizar: async () => {
    falso.minimizado += 1;
  },
  ponerPantallaCompleta: async (si) => {
    falso.pantallaCompleta.push(si);
  },
  esPantallaCompleta: async () => false,
  empezarArrastre: async () => {},
  alCambiarFoco: async (manejador) => {
    falso.focos.push(manejador);
    return () => {};
  },
};

export async function alSoltar(manejador) {
  falso.arrastres.push(manejador);
  return () => {};
}
