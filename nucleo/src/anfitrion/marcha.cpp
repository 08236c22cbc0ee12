#include "anfitrion/marcha.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <thread>

#include "anfitrion/entrada.hpp"
#include "anfitrion/estado.hpp"
#include "captura/en_marcha.hpp"
#include "sistema/hilos.hpp"

namespace nucleo {

namespace {

void vigilar_sesion(int fd, const TiemposMarcha& t) {
  // A viewer that acknowledges frames but never reads them fills the
  // buffers: a write that moves nothing for this long ends the session.
  (void)fijar_espera_escritura(fd, t.plazo_escritura);
  // On a relayed session this is the local pair, where the other end is
  // always alive: there the relay bridge's liveness rule ends the session.
  vigilar_conexion(fd, SondeoTcp{t.sondeo_inactivo, t.sondeo_intervalo, t.sondeos, t.limite_sin_confirmar});
}

class Marcha : public CorridaSesion {
 public:
  Marcha(EstadoAnfitrion& estado, PartesAnfitrion partes) : estado_(estado), partes_(std::move(partes)) {}

  Resultado<msg::Bienvenida> preparar(const msg::Hola& hola) override;
  std::string correr(SesionAdmitida& sesion) override;

 private:
  std::uint8_t capacidades() const {
    std::uint8_t c = 0;
    if (estado_.config.carpeta_recibidos || estado_.config.ejecutor) c |= CAP_ARCHIVOS;
    if (estado_.fuente_bloqueo) c |= CAP_BLOQUEO;
    if (estado_.ctrl_alt_supr) c |= CAP_CTRL_ALT_SUPR;
    if (partes_.portapapeles) c |= CAP_PORTAPAPELES;
    return c;
  }
  std::string bucle_de_cuadros(EscritorCompartido& escritor, SenalesSesion& senales);

  EstadoAnfitrion& estado_;
  PartesAnfitrion partes_;
  std::optional<CapturaEnMarcha> captura_;
  std::unique_ptr<Codificador> codificador_;
  std::optional<Imagen> imagen_;
};

Resultado<msg::Bienvenida> Marcha::preparar(const msg::Hola& hola) {
  auto captura = iniciar_captura(partes_.capturador);
  if (!captura) return Fallo(captura.error());
  auto primera = esperar_primera_imagen(std::move(*captura), partes_.tiempos.captura);
  if (!primera) return Fallo(primera.error());
  captura_.emplace(std::move(primera->captura));
  const auto& cfg = estado_.config;
  auto elegido = elegir_codificador(hola.codecs, ParametrosCodificador{cfg.ancho_max, cfg.kbps, cfg.calidad});
  codificador_ = std::move(elegido.codificador);
  // Bienvenida announces the screen before any scaling.
  msg::Bienvenida b{cfg.nombre, primera->imagen.ancho, primera->imagen.alto, static_cast<std::uint8_t>(elegido.codec),
                    capacidades()};
  imagen_.emplace(std::move(primera->imagen));
  return b;
}

std::string Marcha::bucle_de_cuadros(EscritorCompartido& escritor, SenalesSesion& s) {
  const auto& t = partes_.tiempos;
  const auto periodo = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::seconds(1)) /
                       std::max<std::uint32_t>(estado_.config.fps, 1);
  auto& captura = *captura_;
  std::uint32_t ociosas = 0;

  pedir_imagen(captura, t.pedido_normal);
  if (estado_.detenido) goto parar;
  for (;;) {
    // The stop ends the input first: it is the stop, not the viewer leaving.
    if (estado_.detenido) break;
    if (s.terminado) return s.cortado ? FIN_SE_CORTO : FIN_OTRO_CERRO;
    {
      auto inicio = std::chrono::steady_clock::now();
      if (s.pedir_clave.exchange(false)) codificador_->pedir_clave();
      if (!imagen_) {
        ++ociosas;
      } else {
        auto codificado = codificador_->codificar(std::move(*imagen_));
        imagen_.reset();
        if (!codificado) return mostrar_error_nucleo(codificado.error());
        std::optional<Mensaje> mensaje;
        if (auto* j = std::get_if<codificado::Jpeg>(&*codificado))
          mensaje = msg::Cuadro{std::move(j->jpeg)};
        else if (auto* h = std::get_if<codificado::H264>(&*codificado))
          mensaje = msg::Video{h->clave, std::move(h->datos)};
        if (!mensaje) {
          ++ociosas;
        } else {
          if (!enviar_con_candado(escritor, *mensaje)) return estado_.detenido ? FIN_DETENIDO : FIN_SE_CORTO;
          ++s.en_vuelo;
          ociosas = 0;
        }
      }

      auto antes_de_esperar = std::chrono::steady_clock::now();
      while (s.en_vuelo >= t.en_vuelo_maximo && !estado_.detenido && !s.terminado) s.esperar(t.paso_espera);
      auto espera_confirmacion = std::chrono::steady_clock::now() - antes_de_esperar;

      auto este_periodo = (ociosas >= t.rondas_ociosas && !captura.por_cambios())
                              ? std::chrono::duration_cast<std::chrono::nanoseconds>(t.periodo_lento)
                              : periodo;
      auto resto = este_periodo - (std::chrono::steady_clock::now() - inicio);
      if (resto > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(resto);

      auto r = recibir_imagen(captura);
      if (!r) return mostrar_error_nucleo(r.error());
      imagen_ = std::move(*r);
      if (espera_confirmacion > t.espera_que_refresca) {
        // Acknowledgements are slow: send the screen as late as possible.
        pedir_imagen(captura, std::chrono::milliseconds(0));
        auto fresca = recibir_imagen(captura);
        if (!fresca) return mostrar_error_nucleo(fresca.error());
        if (*fresca) imagen_ = std::move(*fresca);
      }
      pedir_imagen(captura, t.pedido_normal);
    }
    if (estado_.detenido) break;
  }
parar:
  (void)enviar_con_candado(escritor, msg::Adios{});
  return FIN_DETENIDO;
}

std::string Marcha::correr(SesionAdmitida& sesion) {
  auto& acordada = sesion.acordada;
  const auto& hola = acordada.hola;
  const auto& t = partes_.tiempos;
  vigilar_sesion(acordada.socket.fd(), t);

  auto escritor = std::make_shared<EscritorCompartido>(std::move(acordada.canal.escritor));
  auto senales = std::make_shared<SenalesSesion>();
  auto transferencias = std::make_shared<TablaTransferencias>();
  EnviarMensaje enviar = [escritor](Mensaje m) { return enviar_con_candado(*escritor, m); };
  const std::uint8_t mias = acordada.bienvenida.capacidades;

  std::optional<std::thread> portapapeles;
  std::optional<EmisorTextos> textos;
  if ((hola.capacidades & CAP_PORTAPAPELES) && partes_.portapapeles) {
    auto [emisor, receptor] = canal_textos();
    portapapeles = lanzar_portapapeles_anfitrion(partes_.portapapeles, std::move(receptor), enviar, t.portapapeles);
    if (portapapeles) textos.emplace(std::move(emisor));  // without the watcher, texts are dropped
  }

  std::shared_ptr<ArchivosAnfitrion> archivos;
  HilosArchivo hilos_archivo(MAX_ENVIOS_A_LA_VEZ);
  if ((mias & CAP_ARCHIVOS) && (hola.capacidades & CAP_ARCHIVOS)) {
    archivos = std::make_shared<ArchivosAnfitrion>();
    archivos->lanzar = hilos_archivo.lanzador();
    archivos->carpeta = estado_.config.carpeta_recibidos.value_or(std::filesystem::path());
    archivos->envio = std::make_shared<EnvioConCandado>(escritor);
    archivos->transferencias = transferencias;
    archivos->visor = sesion.visor;
    archivos->aviso = [&estado = estado_](SucesoArchivo s) {
      if (auto* r = std::get_if<ArchivoRecibido>(&s))
        estado.avisar(suceso::ArchivoRecibido{r->visor, r->nombre, r->ruta.string()});
      else if (auto* l = std::get_if<ArchivoLlevado>(&s))
        estado.avisar(suceso::ArchivoLlevado{l->visor, l->nombre});
    };
  }

  std::string fin;
  std::thread entrada;
  try {
    BucleAnfitrion bucle{std::move(acordada.canal.lector), std::move(textos), archivos, partes_.inyector, senales,
                         captura_->rectangulo(), estado_.ctrl_alt_supr, hola.sistema == 1, &estado_.detenido};
    entrada = std::thread([b = std::move(bucle), senales]() mutable {
      nombrar_hilo("vurno-entrada");
      try {
        recibir_del_visor(std::move(b));
      } catch (...) {
        // The session ends as if the viewer had gone.
        senales->terminado = true;
        senales->despertar();
      }
    });
  } catch (const std::system_error&) {
    fin = FIN_SE_CORTO;
  }

  Timbre timbre;
  std::optional<std::thread> bloqueo;
  if (entrada.joinable() && (hola.capacidades & CAP_BLOQUEO) && estado_.fuente_bloqueo) {
    try {
      bloqueo.emplace([&, enviar] {
        nombrar_hilo("vurno-bloqueo");
        FuenteBloqueo fuente = [this] { return static_cast<MotivoBloqueo>(estado_.fuente_bloqueo()); };
        try {
          vigilar_bloqueo(fuente, enviar, [this](MotivoBloqueo m) { estado_.avisar(suceso::Bloqueo{m}); },
                          estado_.detenido, senales->terminado, timbre, t.bloqueo);
        } catch (...) {
          // The session goes on without lock reports.
        }
      });
    } catch (const std::system_error&) {
      // The session goes on without lock reports.
    }
  }

  if (entrada.joinable()) fin = bucle_de_cuadros(*escritor, *senales);

  // The end, in an order that cannot hang: the socket is shut down before
  // the receive loop is joined, the lock watcher is woken before its join.
  cerrar_captura(*captura_);
  ::shutdown(acordada.socket.fd(), SHUT_RDWR);
  if (entrada.joinable()) entrada.join();
  if (portapapeles) portapapeles->join();
  senales->terminado = true;
  timbre.tocar();
  if (bloqueo) bloqueo->join();
  transferencias->cancelar_transferencias();
  // Cancelled senders stop at once; none may outlive the session, whose
  // events reach the host record.
  hilos_archivo.unir();
  return fin;
}

}  // namespace

FabricaCorrida fabrica_marcha(PartesAnfitrion partes) {
  return [partes = std::move(partes)](EstadoAnfitrion& estado) -> std::unique_ptr<CorridaSesion> {
    return std::make_unique<Marcha>(estado, partes);
  };
}

}  // namespace nucleo
