// The session screen around the view: switching from the home screen and
// back, the remote name, the waiting text, the lock banner and the bar's
// buttons. Remote names and end texts always go in as text.
import { textosBloqueo, textosSesion } from './sesion_reglas.js';

// Element ids of the session screen, by the names used here.
export const idsSesion = {
  sesion: 'sesion',
  inicio: 'inicio',
  pie: 'pie',
  nombreRemoto: 'nombre-remoto',
  medidas: 'medidas',
  ctrlAltSupr: 'ctrl-alt-supr',
  botonArchivos: 'boton-archivos',
  pantallaCompleta: 'pantalla-completa',
  desconectar: 'desconectar',
  pantalla: 'pantalla',
  espera: 'espera',
  bloqueoSesion: 'bloqueo-sesion',
  soltar: 'soltar',
  soltarA: 'soltar-a',
  errorConectar: 'error-conectar',
};

export function buscarElementosSesion(porId) {
  const el = {};
  for (const [nombre, id] of Object.entries(idsSesion)) el[nombre] = porId(id);
  return el;
}

export class PantallaSesion {
  // `puente`: invocar, ventana, avisar. `ganchos` (all optional): the
  // page's ponerNota(el, texto, tono), mostrarConexiones(),
  // consultarPresencia(), aceptarSoltados(bool) and the files panel
  // (preparar(disponible, nombre), cerrar(), alternar()).
  constructor(el, vista, puente, ganchos = {}) {
    this.el = el;
    this.vista = vista;
    this.puente = puente;
    this.ganchos = ganchos;
    this.tituloArchivos = el.botonArchivos.title || '';
  }

  // The bar's buttons.
  instalar() {
    const el = this.el;
    el.ctrlAltSupr.addEventListener('click', () => this.ctrlAltSupr());
    el.pantallaCompleta.addEventListener('click', () => this.cambiarPantallaCompleta());
    el.botonArchivos.addEventListener('click', () => this.ganchos.panelArchivos?.alternar());
    el.desconectar.addEventListener('click', () => this.vista.desconectar());
  }

  enfocar() {
    this.el.pantalla.focus?.();
  }

  abrir(respuesta, nombre = respuesta.nombre) {
    const el = this.el;
    const archivos = respuesta.archivos === true;
    el.nombreRemoto.textContent = respuesta.porServidor ? nombre + textosSesion.porInternet : nombre;
    this.ganchos.panelArchivos?.preparar(archivos, nombre);
    this.ganchos.aceptarSoltados?.(archivos);
    el.soltarA.textContent = nombre;
    el.botonArchivos.disabled = !archivos;
    el.botonArchivos.title = archivos ? this.tituloArchivos : textosSesion.sinArchivos;
    el.ctrlAltSupr.hidden = respuesta.ctrlAltSupr !== true;
    el.medidas.textContent = '';
    el.espera.textContent = textosSesion.espera;
    el.espera.hidden = this.vista.hayImagen;
    el.inicio.hidden = true;
    el.pie.hidden = true;
    el.sesion.hidden = false;
    this.enfocar();
  }

  terminar(texto) {
    const el = this.el;
    const g = this.ganchos;
    g.aceptarSoltados?.(false);
    this.mostrarBloqueo('ninguno');
    g.panelArchivos?.cerrar();
    el.soltar.hidden = true;
    el.sesion.hidden = true;
    el.inicio.hidden = false;
    el.pie.hidden = false;
    this.enviar('desconectar', {});
    this.puente.ventana?.ponerPantallaCompleta(false)?.catch?.(() => {});
    if (g.ponerNota) g.ponerNota(el.errorConectar, texto, 'normal');
    else {
      el.errorConectar.textContent = texto;
      el.errorConectar.hidden = !texto;
    }
    g.mostrarConexiones?.();
    g.consultarPresencia?.();
  }

  primeraImagen() {
    this.el.espera.hidden = true;
  }

  medir(texto) {
    this.el.medidas.textContent = texto;
  }

  mostrarBloqueo(motivo) {
    const texto = textosBloqueo[motivo];
    const banda = this.el.bloqueoSesion;
    if (motivo === 'ninguno' || motivo == null) {
      banda.hidden = true;
      return;
    }
    // An unknown reason still tells the user that something blocks input.
    banda.textContent = texto ?? textosBloqueo.protegida;
    banda.hidden = false;
  }

  enviar(comando, argumentos) {
    return Promise.resolve()
      .then(() => this.puente.invocar(comando, argumentos))
      .catch(() => {});
  }

  async ctrlAltSupr() {
    try {
      await this.puente.invocar('ctrl_alt_supr', {});
    } catch {
      this.puente.avisar(textosSesion.sinCtrlAltSupr);
    }
    this.enfocar();
  }

  async cambiarPantallaCompleta() {
    try {
      const ahora = await this.puente.ventana.esPantallaCompleta();
      await this.puente.ventana.ponerPantallaCompleta(!ahora);
    } catch {
      // The window keeps its size.
    }
    this.enfocar();
  }
}
