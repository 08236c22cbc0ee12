// The files panel of the session screen: sending files, browsing the other
// machine's folders, fetching from them and following every transfer.
// Remote names, paths and the service's sentences always go in as text.
import { elementos, ponerNota, textoDeError, llamar, avisosDeZona } from './comun.js';
import { formatearTamano, nombreVisible } from './formato.js';
import { icono } from './inicio.js';
import { alSoltar } from './puente.js';
import { ganchosSesion } from './sesion.js';
import { textosArchivos, sinArchivos, unirRuta, carpetaDe, fusionarTransferencia, porcentaje, detalleTransferencia, rotuloTransferencia } from './archivos_reglas.js';

const trazoCarpeta = 'M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9A1.5 1.5 0 0 1 19.5 19h-15A1.5 1.5 0 0 1 3 17.5z';
const trazoArchivo = 'M6 3h8l5 5v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z M14 3v5h5';

export class PanelArchivos {
  constructor(ui, avisar) {
    this.ui = ui;
    this.avisar = avisar ?? ((texto) => this.aviso(texto));
    this.transferencias = new Map();
    // Transfer id to its row's elements, kept while the transfer is listed.
    this.filas = new Map();
    this.disponible = false;
    this.nombreOtro = '';
    this.carpeta = '';
    this.padre = '';
    this.pidiendo = false;
  }

  get abierto() {
    return !this.ui.panel.hidden;
  }

  // The notice goes into the folder note and opens the panel.
  aviso(texto) {
    ponerNota(this.ui.nota, texto, 'falla');
    this.ui.panel.hidden = false;
  }

  preparar(disponible, nombre) {
    const ui = this.ui;
    this.disponible = Boolean(disponible);
    this.nombreOtro = nombreVisible(nombre);
    this.transferencias = new Map();
    this.carpeta = '';
    this.padre = '';
    this.pidiendo = false;
    ui.a.textContent = this.nombreOtro;
    ui.lista.replaceChildren();
    ui.lista.removeAttribute('aria-busy');
    ui.actual.replaceChildren();
    ui.actual.title = '';
    ui.arriba.disabled = true;
    ponerNota(ui.nota, '');
    this.dibujarTransferencias();
    this.cerrar();
  }

  abrir() {
    if (!this.disponible) {
      this.avisar(sinArchivos(this.nombreOtro));
      return;
    }
    this.ui.panel.hidden = false;
    if (!this.carpeta) this.pedir('');
  }

  cerrar() {
    this.ui.panel.hidden = true;
  }

  alternar() {
    if (this.abierto) this.cerrar();
    else this.abrir();
  }

  evento(ev) {
    if (!ev || typeof ev !== 'object') return;
    if (ev.tipo === 'carpeta') this.mostrarCarpeta(ev);
    else if (ev.tipo === 'archivo' && Number.isFinite(ev.id)) {
      this.transferencias.set(ev.id, fusionarTransferencia(this.transferencias.get(ev.id), ev));
      this.dibujarTransferencias();
    }
  }

  async elegir() {
    const boton = this.ui.elegir;
    boton.disabled = true;
    try {
      await llamar('elegir_archivos');
    } catch (error) {
      this.avisar(textoDeError(error));
    } finally {
      boton.disabled = false;
    }
  }

  async mandarSoltados() {
    if (!this.disponible) return;
    try {
      const mandados = await llamar('mandar_soltados');
      if (mandados) this.abrir();
    } catch (error) {
      this.avisar(textoDeError(error));
    }
  }

  async pedir(ruta) {
    if (this.pidiendo) return;
    this.pidiendo = true;
    this.ui.lista.setAttribute('aria-busy', 'true');
    try {
      await llamar('pedir_carpeta', { ruta });
    } catch (error) {
      this.pidiendo = false;
      this.ui.lista.removeAttribute('aria-busy');
      this.avisar(textoDeError(error));
    }
  }

  mostrarCarpeta(listado) {
    const ui = this.ui;
    this.pidiendo = false;
    ui.lista.removeAttribute('aria-busy');
    const error = typeof listado.error === 'string' && listado.error ? listado.error : '';
    ponerNota(ui.nota, error, 'falla');
    if (error && this.carpeta) return;
    this.carpeta = typeof listado.ruta === 'string' ? listado.ruta : '';
    this.padre = typeof listado.padre === 'string' ? listado.padre : '';
    // Right-to-left box, left-to-right text: a long path shows its end with
    // its characters in their order.
    const ruta = document.createElement('bdi');
    ruta.dir = 'ltr';
    ruta.textContent = this.carpeta;
    ui.actual.replaceChildren(ruta);
    ui.actual.title = this.carpeta;
    ui.arriba.disabled = !this.padre;
    const entradas = Array.isArray(listado.entradas) ? listado.entradas.filter((e) => e && typeof e.nombre === 'string') : [];
    const filas = entradas.map((e) => this.fila(e));
    if (!filas.length && !error) {
      const vacia = document.createElement('p');
      vacia.className = 'carpeta-vacia';
      vacia.textContent = textosArchivos.vacia;
      filas.push(vacia);
    }
    ui.lista.replaceChildren(...filas);
    ui.lista.scrollTop = 0;
  }

  fila(entrada) {
    // Only a first click (or the keyboard's, detail 0) acts: the second
    // click of a double click can come after a quick listing replaced the
    // rows, and would open or fetch whatever row is under the pointer then.
    const alPulsar = (hacer) => (ev) => {
      if (ev.detail > 1) return;
      hacer();
    };
    const boton = document.createElement('button');
    boton.type = 'button';
    boton.className = 'fila-entrada';
    const ruta = unirRuta(this.carpeta, entrada.nombre);
    const nombre = document.createElement('span');
    nombre.className = 'entrada-nombre';
    nombre.textContent = nombreVisible(entrada.nombre);
    if (entrada.carpeta === true) {
      boton.dataset.tipo = 'carpeta';
      boton.title = `Abrir ${nombreVisible(entrada.nombre)}`;
      boton.append(icono(trazoCarpeta), nombre);
      boton.addEventListener('click', alPulsar(() => this.pedir(ruta)));
    } else {
      const tamano = document.createElement('span');
      tamano.className = 'entrada-tamano';
      tamano.textContent = formatearTamano(entrada.tamano);
      boton.dataset.tipo = 'archivo';
      boton.title = textosArchivos.traer;
      boton.append(icono(trazoArchivo), nombre, tamano);
      boton.addEventListener('click', alPulsar(() => this.traer(ruta, entrada)));
    }
    return boton;
  }

  async traer(ruta, entrada) {
    try {
      const id = await llamar('traer_archivo', { ruta });
      // A small file's own events may have come before this reply.
      if (this.transferencias.has(id)) return;
      this.evento({
        tipo: 'archivo', id, nombre: entrada.nombre, haciaAlla: false, estado: 'avance',
        hecho: 0, total: Number(entrada.tamano) || 0, ruta: null, error: null,
      });
    } catch (error) {
      this.avisar(textoDeError(error));
    }
  }

  // Rows live as long as their transfer and change in place: a row rebuilt
  // on every progress event would take the "×" being pressed away before
  // its release, and the click would never come.
  dibujarTransferencias() {
    const lista = this.ui.transferencias;
    for (const [id, fila] of this.filas) {
      if (this.transferencias.has(id)) continue;
      fila.fila.remove();
      this.filas.delete(id);
    }
    for (const t of this.transferencias.values()) {
      let fila = this.filas.get(t.id);
      if (!fila) {
        fila = this.transferencia(t.id);
        this.filas.set(t.id, fila);
        lista.prepend(fila.fila);
      }
      this.actualizarTransferencia(fila, t);
    }
    this.ui.sinTransferencias.hidden = this.transferencias.size > 0;
  }

  transferencia(id) {
    const fila = document.createElement('div');
    fila.className = 'transferencia';

    const arriba = document.createElement('div');
    arriba.className = 'transferencia-arriba';
    const nombre = document.createElement('span');
    nombre.className = 'transferencia-nombre';
    arriba.append(nombre);

    const barra = document.createElement('div');
    barra.className = 'transferencia-barra';
    const relleno = document.createElement('div');
    barra.append(relleno);

    const detalle = document.createElement('p');
    detalle.className = 'transferencia-detalle';

    fila.append(arriba, barra, detalle);
    return { id, fila, arriba, nombre, relleno, detalle, accion: null, queAccion: '' };
  }

  actualizarTransferencia(fila, t) {
    fila.fila.dataset.estado = t.estado;
    const rotulo = rotuloTransferencia(t, this.nombreOtro);
    fila.nombre.textContent = rotulo.texto;
    fila.nombre.title = rotulo.titulo;
    const queAccion = t.estado === 'avance' ? 'cancelar' : t.estado === 'listo' && t.ruta ? 'mostrar' : '';
    if (queAccion !== fila.queAccion) {
      fila.accion?.remove();
      fila.accion = queAccion ? this.accionTransferencia(queAccion, fila.id) : null;
      if (fila.accion) fila.arriba.append(fila.accion);
      fila.queAccion = queAccion;
    }
    if (queAccion === 'cancelar') fila.accion.setAttribute('aria-label', `Cancelar ${nombreVisible(t.nombre)}`);
    fila.relleno.style.width = `${porcentaje(t)}%`;
    fila.detalle.textContent = detalleTransferencia(t, this.nombreOtro);
  }

  // "×" while it runs; "Mostrar" once a fetched or sent file has a path here.
  accionTransferencia(queAccion, id) {
    if (queAccion === 'cancelar') {
      const cancelar = document.createElement('button');
      cancelar.type = 'button';
      cancelar.className = 'cerrar chico';
      cancelar.textContent = '×';
      cancelar.title = 'Cancelar';
      cancelar.addEventListener('click', () => llamar('cancelar_archivo', { id }).catch(() => {}));
      return cancelar;
    }
    const mostrar = document.createElement('button');
    mostrar.type = 'button';
    mostrar.className = 'enlace';
    mostrar.textContent = 'Mostrar';
    mostrar.addEventListener('click', () => {
      const ruta = this.transferencias.get(id)?.ruta;
      if (!ruta) return;
      llamar('mostrar_archivo', { ruta: carpetaDe(ruta) }).catch((error) => this.avisar(textoDeError(error)));
    });
    return mostrar;
  }
}

export const panelArchivos = new PanelArchivos({
  panel: elementos.panelArchivos,
  a: elementos.archivosA,
  elegir: elementos.elegirArchivos,
  arriba: elementos.carpetaArriba,
  actual: elementos.carpetaActual,
  lista: elementos.listaCarpeta,
  nota: elementos.notaCarpeta,
  transferencias: elementos.listaTransferencias,
  sinTransferencias: elementos.sinTransferencias,
});

let aceptandoSoltados = false;

function alSoltarArchivos({ tipo } = {}) {
  const capa = elementos.soltar;
  if (!aceptandoSoltados || elementos.sesion.hidden) {
    capa.hidden = true;
    return;
  }
  if (tipo === 'enter' || tipo === 'over') capa.hidden = false;
  else if (tipo === 'leave') capa.hidden = true;
  else if (tipo === 'drop') {
    capa.hidden = true;
    panelArchivos.mandarSoltados();
  }
}

// Once, at start: the panel joins the session screen and the window's drops.
export function instalarArchivos() {
  const el = elementos;
  ganchosSesion.panelArchivos = panelArchivos;
  avisosDeZona.set(el.sesion, (texto) => panelArchivos.aviso(texto));
  ganchosSesion.aceptarSoltados = (si) => {
    aceptandoSoltados = Boolean(si);
    if (!aceptandoSoltados) el.soltar.hidden = true;
  };
  el.cerrarArchivos.addEventListener('click', () => {
    panelArchivos.cerrar();
    el.pantalla.focus();
  });
  el.elegirArchivos.addEventListener('click', () => panelArchivos.elegir());
  el.carpetaArriba.addEventListener('click', () => {
    if (panelArchivos.padre) panelArchivos.pedir(panelArchivos.padre);
  });
  alSoltar(alSoltarArchivos).catch(() => {});
}
