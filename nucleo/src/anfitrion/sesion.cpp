#include "anfitrion/sesion.hpp"

#include <system_error>

#include "anfitrion/admision.hpp"
#include "anfitrion/textos.hpp"
#include "sistema/hilos.hpp"

namespace nucleo {

namespace {

std::span<const std::uint8_t> bytes_de(const std::string& texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

void rechazar_ocupado(EstadoAnfitrion& estado, Descriptor socket) {
  auto nota = estado.en_espera.anotar(socket.fd());
  if (!nota) return;
  rechazar_conexion(std::move(socket), FRASE_OCUPADO, estado.tiempos.rechazo_ocupado);
}

// Frees the host for the next viewer, whatever way the session ends.
struct LiberarAlFinal {
  std::atomic<bool>& ocupado;
  ~LiberarAlFinal() { ocupado.store(false); }
};

}  // namespace

std::string nombre_visor(const msg::Hola& hola, const std::optional<Boleto>& boleto) {
  if (!boleto) return hola.nombre;
  return boleto->correo + UNION_DESDE + hola.nombre + ")";
}

std::string etiqueta_conexion(const std::string& direccion, bool desatendido) {
  return desatendido ? direccion + SUFIJO_SIN_CODIGO : direccion;
}

void aceptar_sesion(std::shared_ptr<EstadoAnfitrion> estado, Descriptor socket, std::string direccion,
                    bool desatendido, std::optional<std::string> boleto, const RechazoOcupado& rechazar) {
  if (estado->detenido) return;
  if (estado->ocupado.exchange(true)) {
    if (rechazar)
      rechazar(std::move(socket));
    else
      rechazar_ocupado(*estado, std::move(socket));
    return;
  }
  // Under this lock a stop either has not taken the list yet (and will join
  // the new thread) or has: then nothing may start.
  std::lock_guard candado(estado->mutex_hilos);
  if (estado->detenido) {
    estado->ocupado.store(false);
    return;
  }
  std::erase_if(estado->hilos_sesion, [](HiloSesion& h) {
    if (!h.acabado->load()) return false;
    h.hilo.join();
    return true;
  });
  auto acabado = std::make_shared<std::atomic<bool>>(false);
  auto& lista = estado->hilos_sesion;
  try {
    std::thread hilo([sesion = SesionEntrante{std::move(direccion), std::move(boleto), estado, std::move(socket),
                                              desatendido},
                      acabado, estado]() mutable {
      nombrar_hilo("vurno-sesion");
      try {
        atender_sesion(std::move(sesion));
      } catch (...) {
        // Out of memory and the like end this session only, never the
        // program; the session's own guards have freed the host.
      }
      {
        std::lock_guard fin(estado->mutex_cambio);
        acabado->store(true);
      }
      estado->cambio.notify_all();
    });
    lista.push_back({std::move(hilo), std::move(acabado)});
  } catch (const std::system_error&) {
    estado->ocupado.store(false);
  }
}

void atender_sesion(SesionEntrante s) {
  auto& estado = *s.estado;
  LiberarAlFinal liberar{estado.ocupado};
  const auto& tiempos = estado.tiempos.apreton;

  auto nota = estado.en_espera.anotar(s.socket.fd());
  if (!nota) return;
  if (!preparar_socket_anfitrion(s.socket.fd(), tiempos)) return;
  auto admision = admitir(estado, s.desatendido, s.boleto);
  if (!admision) {
    rechazar_conexion(std::move(s.socket), admision.error(), tiempos.rechazo);
    return;
  }

  auto corrida = estado.fabrica_corrida ? estado.fabrica_corrida(estado) : nullptr;
  const auto modo = admision->modo;
  std::string motivo;
  ReglasApreton reglas{
      [&] { return motivo = anotar_llave_distinta(estado, modo); },
      [&](const msg::Hola& hola) -> Resultado<msg::Bienvenida> {
        anotar_acierto(estado, modo);
        if (corrida) return corrida->preparar(hola);
        return msg::Bienvenida{estado.config.nombre, 0, 0, CODEC_JPEG, 0};
      },
      // Guessing gets slower with every miss; a stop does not wait for the
      // pause to run out.
      [&] { (void)estado.esperar_detencion(pausa_llave_distinta(estado)); },
  };
  auto acordada = atender_apreton(std::move(s.socket), bytes_de(admision->secreto), reglas, tiempos);
  borrar_texto(admision->secreto);
  if (!acordada) {
    if (acordada.error().tipo == TipoError::LlaveDistinta)
      estado.avisar(suceso::Rechazado{s.direccion, motivo});
    return;
  }

  // From here the run watches `detenido` itself; the note stays, so a stop
  // ends this session's input at once. A stop that came during the
  // handshake ends the session before it is announced.
  nota.en_sesion();
  if (!corrida) return;
  if (estado.detenido) {
    // The viewer was welcomed already: it hears the end instead of a cut.
    (void)escribir_mensaje(acordada->canal.escritor, msg::Adios{});
    return;
  }

  SesionAdmitida sesion{estado, std::move(s.direccion), s.desatendido, modo, std::move(admision->boleto),
                        std::move(*acordada), {}};
  sesion.visor = nombre_visor(sesion.acordada.hola, sesion.boleto);
  estado.avisar(suceso::Conectado{sesion.visor, etiqueta_conexion(sesion.direccion, sesion.desatendido)});
  auto fin = corrida->correr(sesion);
  estado.avisar(suceso::Desconectado{sesion.visor, std::move(fin)});
}

}  // namespace nucleo
