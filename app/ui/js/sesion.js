// Stand-in for the session view: it opens and ends a session through the
// back end with its three channels and switches screens, without drawing
// frames or capturing input yet. `vistaSesion`, `abrirSesion` and
// `terminarSesion` are what the rest of the page uses.
import { elementos, ponerNota, llamar, crearCanal } from './comun.js';
import { ventana } from './puente.js';
import { mostrarConexiones, consultarPresencia } from './inicio.js';

export class VistaSesion {
  constructor() {
    this.activa = false;
    this.alTerminar = null;
    this.canales = [];
  }

  async conectar(destino, codigo, alTerminar, { desatendido = false, recordar = false } = {}) {
    this.activa = true;
    this.alTerminar = null;
    const cuadros = crearCanal(() => {});
    const fin = crearCanal((texto) => this.terminar(typeof texto === 'string' ? texto : ''));
    const eventos = crearCanal(() => {});
    this.canales = [cuadros, fin, eventos];
    try {
      const sesion = await llamar('conectar', { destino, codigo, codecs: 1, cuadros, fin, eventos, desatendido, recordar });
      if (!this.activa) {
        // The session ended before its reply: report the end as soon as the
        // caller has opened the screen.
        setTimeout(() => alTerminar('El otro equipo cerró la conexión.'), 0);
        return sesion;
      }
      this.alTerminar = alTerminar;
      return sesion;
    } catch (fallo) {
      this.activa = false;
      this.cerrarCanales();
      throw fallo;
    }
  }

  cerrarCanales() {
    for (const canal of this.canales) canal.cerrar();
    this.canales = [];
  }

  terminar(texto) {
    if (!this.activa) return;
    this.activa = false;
    this.cerrarCanales();
    const alTerminar = this.alTerminar;
    this.alTerminar = null;
    alTerminar?.(texto);
  }

  async desconectar() {
    try {
      await llamar('desconectar');
    } catch {
      // The view ends either way.
    }
    this.terminar('Cerraste la sesión.');
  }
}

export const vistaSesion = new VistaSesion();

export function abrirSesion(sesion, nombre = sesion?.nombre) {
  const el = elementos;
  el.nombreRemoto.textContent = sesion?.porServidor ? `${nombre} · por internet` : String(nombre ?? '');
  el.soltarA.textContent = String(nombre ?? '');
  el.ctrlAltSupr.hidden = !sesion?.ctrlAltSupr;
  el.medidas.textContent = '';
  el.espera.hidden = false;
  el.inicio.hidden = true;
  el.pie.hidden = true;
  el.sesion.hidden = false;
}

export function terminarSesion(texto) {
  const el = elementos;
  el.bloqueoSesion.hidden = true;
  el.panelArchivos.hidden = true;
  el.soltar.hidden = true;
  el.sesion.hidden = true;
  el.inicio.hidden = false;
  el.pie.hidden = false;
  llamar('desconectar').catch(() => {});
  ventana.ponerPantallaCompleta(false).catch(() => {});
  ponerNota(el.errorConectar, texto);
  mostrarConexiones();
  consultarPresencia();
}

export function instalarSesion() {
  elementos.desconectar.addEventListener('click', () => vistaSesion.desconectar());
}
