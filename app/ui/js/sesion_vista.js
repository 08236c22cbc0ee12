// The page's side of an open session as a viewer: the channels of
// `conectar`, pictures decoded and drawn on the canvas, the user's pointer,
// wheel and keys sent back, the one-second meter and the end.
//
// Everything the page provides (commands, channels, clock, timers, image
// and video decoders, the window) comes in through `entorno`, so the rules
// here run the same in the page and in tests.
import { tiemposSesion, TIPO_JPEG, TIPO_CLAVE, TIPO_DIRECTO, colaVideoMaxima, fallosVideoMaximos, CODEC_JPEG, teclasModificadoras, codigoDeTecla, textosSesion, bytesDeCuadro, codecDeSps, spsDeUnidad, botonCambia, posicionEn, textoPosicion, distanciaRueda, tomarPasos, textoMedidas } from './sesion_reglas.js';

export class VistaSesion {
  // `avisos`: alPrimeraImagen(), alMedir(texto), alEvento(evento) for the
  // file panel, alBloqueo(motivo).
  constructor(lienzo, avisos, entorno) {
    this.lienzo = lienzo;
    this.avisos = avisos;
    this.entorno = entorno;
    this.tiempos = { ...tiemposSesion, ...(entorno.tiempos || {}) };
    this.contexto = null;
    this.activa = false;
    this.alTerminar = null;
    this.escuchas = [];
    this.canales = [];
    this.medidor = 0;
    this.cuadroPedido = 0;
    this.clavePendiente = 0;
    this.numero = 0;
    this.dibujando = false;
    this.pendiente = null;
    this.hayImagen = false;
    this.codec = 'jpeg';
    this.porServidor = false;
    this.directa = false;
    this.decodificador = null;
    this.esperandoClave = true;
    this.marcaDeTiempo = 0;
    this.ultimaClavePedida = -Infinity;
    this.cuadros = 0;
    this.bytes = 0;
    this.raton = null;
    this.ratonEnviado = '';
    this.rueda = { x: 0, y: 0 };
    this.teclas = new Set();
    // The held keys whose press said "AltGraph" (AltRight under a layout
    // with AltGr): WebKitGTK flags them nowhere, neither `altKey` nor the
    // AltGraph state, on themselves or on the keys typed under them, so no
    // flag tells whether they are still down. Their own release, the
    // window losing the focus or the end lets them go.
    this.teclasAltGr = new Set();
    this.botones = new Set();
    // H.264 that the engine claims but never shows: after a few errors
    // without one picture the next connections offer JPEG only.
    this.videoVisto = false;
    this.fallosVideo = 0;
    this.finTemprano = null;
    this.spsConfigurado = null;
    // Set once a Meta key comes without the event's Meta flag (WebKitGTK
    // flags Super nowhere): from then on Meta counts as down while a Meta
    // key is held.
    this.metaSinBandera = false;
  }

  get soloJpeg() {
    return !this.videoVisto && this.fallosVideo >= fallosVideoMaximos;
  }

  // Opens a session; yields the `Sesion` reply or fails with the back
  // end's `FalloConexion`.
  async conectar(destino, codigo, alTerminar, { desatendido = false, recordar = false } = {}) {
    const e = this.entorno;
    // A session still open here is left without telling anyone: the back
    // end closes it before it opens the new one.
    if (this.activa) this.limpiar();
    this.numero += 1;
    this.activa = true;
    this.alTerminar = null;
    this.hayImagen = false;
    this.directa = false;
    this.marcaDeTiempo = 0;
    this.esperandoClave = true;
    this.pendiente = null;
    this.cuadros = 0;
    this.bytes = 0;
    this.codec = 'jpeg';
    this.porServidor = false;
    this.avisos.alBloqueo?.('ninguno');
    this.finTemprano = null;
    let codecs = await e.codecs();
    if (this.soloJpeg) codecs &= CODEC_JPEG;
    const numero = this.numero;
    const cuadros = new e.Canal((m) => {
      if (this.numero === numero) this.recibir(m);
    });
    const fin = new e.Canal((texto) => {
      if (this.numero === numero) this.terminar(texto);
    });
    const eventos = new e.Canal((ev) => {
      if (this.numero === numero) this.recibirEvento(ev);
    });
    this.canales = [cuadros, fin, eventos];
    let respuesta;
    try {
      respuesta = await e.invocar('conectar', { destino, codigo, codecs, cuadros, fin, eventos, desatendido, recordar });
    } catch (fallo) {
      if (this.numero === numero) {
        this.activa = false;
        this.cerrarCanales();
        this.cerrarDecodificador();
      }
      throw fallo;
    }
    if (this.numero !== numero) return respuesta;
    if (!this.activa) {
      // The session ended before its reply: the caller opens the session
      // screen first, then learns of the end.
      const texto = this.finTemprano;
      e.luego(() => alTerminar?.(texto));
      return respuesta;
    }
    this.codec = respuesta.codec === 'h264' ? 'h264' : 'jpeg';
    this.porServidor = respuesta.porServidor === true;
    this.alTerminar = alTerminar;
    this.empezar();
    return respuesta;
  }

  recibirEvento(ev) {
    if (!this.activa || !ev || typeof ev !== 'object') return;
    if (ev.tipo === 'bloqueo') this.avisos.alBloqueo?.(ev.motivo);
    else this.avisos.alEvento?.(ev);
  }

  // One "cuadros" message.
  recibir(mensaje) {
    if (!this.activa) return;
    let bytes;
    try {
      bytes = bytesDeCuadro(mensaje);
    } catch (fallo) {
      this.entorno.avisar(fallo.message);
      return;
    }
    const tipo = bytes[0];
    if (tipo === TIPO_DIRECTO) {
      this.directa = true;
      return;
    }
    if (!(tipo <= TIPO_CLAVE)) {
      this.entorno.avisar(textosSesion.tipoRaro + tipo);
      return;
    }
    const carga = bytes.subarray(1);
    this.cuadros += 1;
    this.bytes += carga.length;
    if (tipo === TIPO_JPEG) {
      const cuadro = { carga, numero: this.numero };
      if (this.dibujando) this.pendiente = cuadro;
      else this.dibujar(cuadro);
    } else {
      this.recibirVideo(carga, tipo === TIPO_CLAVE);
    }
  }

  lienzo2d() {
    if (!this.contexto) this.contexto = this.lienzo.getContext('2d', { alpha: false });
    return this.contexto;
  }

  ajustarLienzo(ancho, alto) {
    if (this.lienzo.width !== ancho || this.lienzo.height !== alto) {
      this.lienzo.width = ancho;
      this.lienzo.height = alto;
    }
  }

  primeraImagen() {
    if (this.hayImagen) return;
    this.hayImagen = true;
    this.avisos.alPrimeraImagen?.();
  }

  // One JPEG decoded at a time; of the frames that arrive meanwhile only
  // the newest is drawn next. A frame that fails is skipped and the loop
  // goes on with the one waiting, so the picture is not stuck on it.
  async dibujar(primero) {
    this.dibujando = true;
    let cuadro = primero;
    while (cuadro) {
      let imagen = null;
      try {
        imagen = await this.entorno.decodificarImagen(cuadro.carga);
      } catch {
        this.entorno.avisar(textosSesion.sinDibujar);
      }
      if (imagen) {
        if (this.activa && cuadro.numero === this.numero) {
          this.ajustarLienzo(imagen.width, imagen.height);
          this.lienzo2d().drawImage(imagen, 0, 0);
          this.primeraImagen();
        }
        imagen.close?.();
      }
      cuadro = this.pendiente;
      this.pendiente = null;
    }
    this.dibujando = false;
  }

  nuevoDecodificador() {
    const e = this.entorno;
    const numero = this.numero;
    let dec = null;
    dec = new e.Decodificador({
      output: (cuadro) => this.mostrar(cuadro, dec, numero),
      error: (fallo) => {
        if (this.decodificador !== dec) return;
        this.entorno.avisar(textosSesion.videoPerdido, fallo?.message ?? fallo);
        this.fallosVideo += 1;
        this.decodificador = null;
        this.esperandoClave = true;
        this.pedirClave();
      },
    });
    this.decodificador = dec;
    this.esperandoClave = true;
    this.spsConfigurado = null;
    return dec;
  }

  recibirVideo(unidad, clave) {
    // Without a decoder H.264 was never offered.
    if (!this.entorno.Decodificador) return;
    let dec = this.decodificador;
    if (!dec || dec.state === 'closed') {
      try {
        dec = this.nuevoDecodificador();
      } catch (fallo) {
        this.entorno.avisar(textosSesion.videoPerdido, fallo?.message ?? fallo);
        this.decodificador = null;
        return;
      }
    }
    if (!clave && !this.esperandoClave && dec.decodeQueueSize > colaVideoMaxima) {
      this.esperandoClave = true;
    }
    if (this.esperandoClave && !clave) {
      this.pedirClave();
      return;
    }
    if (clave) {
      const codec = codecDeSps(unidad);
      if (!codec) return;
      // The engine drops the units still queued when it is configured
      // again, so a key unit with the same parameters as the last one
      // goes straight to decoding.
      const sps = spsDeUnidad(unidad);
      if (this.esperandoClave || dec.state !== 'configured' || sps !== this.spsConfigurado) {
        try {
          dec.configure({ codec, optimizeForLatency: true });
        } catch (fallo) {
          this.entorno.avisar(textosSesion.videoPerdido, fallo?.message ?? fallo);
          this.fallosVideo += 1;
          this.esperandoClave = true;
          this.pedirClave();
          return;
        }
        this.spsConfigurado = sps;
      }
      this.esperandoClave = false;
    }
    this.marcaDeTiempo += this.tiempos.pasoVideo;
    try {
      dec.decode(
        new this.entorno.Trozo({ type: clave ? 'key' : 'delta', timestamp: this.marcaDeTiempo, data: unidad }),
      );
    } catch (fallo) {
      this.entorno.avisar(textosSesion.videoPerdido, fallo?.message ?? fallo);
      this.esperandoClave = true;
      this.pedirClave();
    }
  }

  mostrar(cuadro, dec, numero) {
    try {
      if (this.activa && numero === this.numero && dec === this.decodificador) {
        this.videoVisto = true;
        this.ajustarLienzo(cuadro.displayWidth, cuadro.displayHeight);
        this.lienzo2d().drawImage(cuadro, 0, 0);
        this.primeraImagen();
      }
    } finally {
      cuadro.close();
    }
  }

  // At most one key-frame request every 500 ms. One held back by that
  // pause is made when the pause is over if a key unit is still awaited: a
  // still screen sends nothing else that would ask again, and the picture
  // would stay lost.
  pedirClave() {
    const ahora = this.entorno.ahora();
    const falta = this.tiempos.pausaClave - (ahora - this.ultimaClavePedida);
    if (falta > 0) {
      if (this.clavePendiente || !this.entorno.despues) return;
      const numero = this.numero;
      this.clavePendiente = this.entorno.despues(() => {
        this.clavePendiente = 0;
        if (this.activa && this.numero === numero && this.esperandoClave) this.pedirClave();
      }, falta);
      return;
    }
    this.ultimaClavePedida = ahora;
    this.enviar('pedir_clave', {});
  }

  enviar(comando, argumentos) {
    try {
      Promise.resolve(this.entorno.invocar(comando, argumentos)).catch(() => {});
    } catch {
      // A failed input event or key-frame request changes nothing.
    }
  }

  enviarEntrada(evento) {
    this.enviar('entrada', { evento });
  }

  escuchar(destino, nombre, manejador, opciones) {
    destino.addEventListener(nombre, manejador, opciones);
    this.escuchas.push([destino, nombre, manejador, opciones]);
  }

  // Listeners for this session only; `terminar` removes every one.
  empezar() {
    const e = this.entorno;
    const lienzo = this.lienzo;
    const ventana = e.ventana;
    this.escuchar(lienzo, 'mousemove', (ev) => this.posicion(ev));
    this.escuchar(lienzo, 'mousedown', (ev) => this.presionarBoton(ev));
    this.escuchar(ventana, 'mouseup', (ev) => this.soltarBoton(ev));
    this.escuchar(lienzo, 'contextmenu', (ev) => ev.preventDefault());
    this.escuchar(lienzo, 'wheel', (ev) => this.girarRueda(ev), { passive: false });
    this.escuchar(ventana, 'keydown', (ev) => this.tecla(ev, true));
    this.escuchar(ventana, 'keyup', (ev) => this.tecla(ev, false));
    this.escuchar(ventana, 'blur', () => this.soltarTodo());
    this.medidor = e.cadaTanto(() => this.medir(), this.tiempos.medidor);
    lienzo.focus?.();
    const numero = this.numero;
    const vuelta = () => {
      if (!this.activa || this.numero !== numero) return;
      this.alCuadro();
      this.cuadroPedido = e.porCuadro(vuelta);
    };
    this.cuadroPedido = e.porCuadro(vuelta);
  }

  // Once per displayed frame: the pointer if it moved, whole wheel steps.
  alCuadro() {
    this.moverRaton();
    const { dx, dy } = tomarPasos(this.rueda);
    if (dx !== 0 || dy !== 0) this.enviarEntrada({ tipo: 'rueda', dx, dy });
  }

  posicion(ev) {
    const p = posicionEn(this.lienzo.getBoundingClientRect(), ev.clientX, ev.clientY);
    if (p) this.raton = p;
  }

  moverRaton() {
    if (!this.raton) return;
    const texto = textoPosicion(this.raton);
    if (texto === this.ratonEnviado) return;
    this.ratonEnviado = texto;
    this.enviarEntrada({ tipo: 'raton', x: this.raton.x, y: this.raton.y });
  }

  presionarBoton(ev) {
    ev.preventDefault();
    // A button already held is not pressed again on the other side.
    if (!botonCambia(ev, true) || this.botones.has(ev.button)) return;
    this.lienzo.focus?.();
    this.posicion(ev);
    this.moverRaton();
    this.botones.add(ev.button);
    this.enviarEntrada({ tipo: 'boton', boton: ev.button, presionado: true });
  }

  soltarBoton(ev) {
    if (!this.botones.has(ev.button) || !botonCambia(ev, false)) return;
    this.botones.delete(ev.button);
    this.posicion(ev);
    this.moverRaton();
    this.enviarEntrada({ tipo: 'boton', boton: ev.button, presionado: false });
  }

  girarRueda(ev) {
    ev.preventDefault();
    const d = distanciaRueda(ev);
    this.rueda.x += d.x;
    this.rueda.y += d.y;
  }

  soltarTecla(codigo) {
    this.teclas.delete(codigo);
    this.teclasAltGr.delete(codigo);
    this.enviarEntrada({ tipo: 'tecla', codigo, presionado: false });
  }

  // Whether the event says this modifier is down.
  bandera(ev, nombre) {
    if (nombre === 'metaKey' && this.metaSinBandera) {
      return ev.metaKey || [...this.teclas].some((c) => teclasModificadoras[c] === 'metaKey');
    }
    return ev[nombre] === true;
  }

  tecla(ev, presionado) {
    ev.preventDefault();
    const codigo = codigoDeTecla(ev.code);
    if (presionado && teclasModificadoras[codigo] === 'metaKey' && !ev.metaKey) this.metaSinBandera = true;
    // A modifier released while another window had the keys is let go
    // here; under AltGr the engine reports Control and Alt off while the
    // keys that make AltGr are still down.
    const altGr = ev.getModifierState?.('AltGraph') === true;
    for (const held of [...this.teclas]) {
      const nombre = teclasModificadoras[held];
      if (!nombre || this.teclasAltGr.has(held) || this.bandera(ev, nombre)) continue;
      if (altGr && (nombre === 'ctrlKey' || nombre === 'altKey')) continue;
      this.soltarTecla(held);
    }
    if (!codigo) return;
    if (presionado) {
      if (ev.repeat || this.teclas.has(codigo)) return;
      if (!teclasModificadoras[codigo] && this.bandera(ev, 'metaKey')) {
        // The remote side would see Meta+key held forever if the local
        // system swallows the release (it often does for its shortcuts).
        this.enviarEntrada({ tipo: 'tecla', codigo, presionado: true });
        this.enviarEntrada({ tipo: 'tecla', codigo, presionado: false });
        return;
      }
      this.teclas.add(codigo);
      if (ev.key === 'AltGraph') this.teclasAltGr.add(codigo);
      this.enviarEntrada({ tipo: 'tecla', codigo, presionado: true });
    } else if (this.teclas.has(codigo)) {
      this.soltarTecla(codigo);
    }
  }

  soltarTodo() {
    for (const codigo of this.teclas) this.enviarEntrada({ tipo: 'tecla', codigo, presionado: false });
    for (const boton of this.botones) this.enviarEntrada({ tipo: 'boton', boton, presionado: false });
    this.teclas.clear();
    this.teclasAltGr.clear();
    this.botones.clear();
  }

  medir() {
    this.avisos.alMedir?.(
      textoMedidas({
        codec: this.codec,
        hayImagen: this.hayImagen,
        ancho: this.lienzo.width,
        alto: this.lienzo.height,
        cuadros: this.cuadros,
        bytes: this.bytes,
        directa: this.directa,
        porServidor: this.porServidor,
      }),
    );
    this.cuadros = 0;
    this.bytes = 0;
  }

  cerrarCanales() {
    for (const canal of this.canales) {
      try {
        canal.cerrar?.();
      } catch {
        // A channel the shell already dropped.
      }
    }
    this.canales = [];
  }

  cerrarDecodificador() {
    const dec = this.decodificador;
    this.decodificador = null;
    if (dec && dec.state !== 'closed') {
      try {
        dec.close();
      } catch {
        // Closed by the engine meanwhile.
      }
    }
  }

  // The end of the session, by "fin" or by the user; runs once.
  terminar(texto) {
    if (!this.activa) return;
    this.limpiar();
    const alTerminar = this.alTerminar;
    this.alTerminar = null;
    if (alTerminar) alTerminar(texto);
    else this.finTemprano = texto;
  }

  limpiar() {
    this.activa = false;
    for (const [destino, nombre, manejador, opciones] of this.escuchas) {
      destino.removeEventListener(nombre, manejador, opciones);
    }
    this.escuchas = [];
    if (this.medidor) this.entorno.pararTanto(this.medidor);
    this.medidor = 0;
    if (this.cuadroPedido) this.entorno.cancelarCuadro?.(this.cuadroPedido);
    this.cuadroPedido = 0;
    if (this.clavePendiente) this.entorno.cancelarDespues?.(this.clavePendiente);
    this.clavePendiente = 0;
    this.teclas.clear();
    this.teclasAltGr.clear();
    this.botones.clear();
    this.raton = null;
    this.ratonEnviado = '';
    this.rueda = { x: 0, y: 0 };
    this.pendiente = null;
    this.cerrarDecodificador();
    this.cerrarCanales();
  }

  // The user's "Desconectar".
  desconectar() {
    if (!this.activa) return;
    this.soltarTodo();
    this.enviar('desconectar', {});
    this.terminar(textosSesion.cerraste);
  }
}
