#pragma once
// The direct-path task of one relayed session:
//
//   both:    bind UDP, gather candidates (interfaces, STUN), send "CANDIDATOS"
//   both:    read the peer's "CANDIDATOS"; punch towards its addresses
//   viewer:  QUIC to every host address at once, pinned to the host's
//            certificate; first handshake wins; send the 16-byte key
//   host:    accept until the deadline; a connection whose first 16 stream
//            bytes are the key gets 0x01, any other is closed 1 "llave"
//   both:    hand the very stream of the key check to the relay bridge
//
// Every failure leaves the session on the relay without a word to the user;
// the task only reports a ResultadoDirecta to whoever started it.
#include <utility>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "cliente/llamadas.hpp"
#include "directa/candidatos.hpp"
#include "directa/perforar.hpp"
#include "directa/quic.hpp"
#include "directa/resultado.hpp"
#include "directa/stun.hpp"

namespace encuentro::directa {

// Given when the server's join answer allows a direct path (the rendezvous
// client makes it): al_pasar, es_anfitrion (the host is the QUIC server),
// permitir, remoto.
using encuentro::OpcionesDirecta;

struct TiemposDirecta {
  std::chrono::milliseconds espera_candidatos{3000};
  std::chrono::milliseconds intento{3000};  // from the peer's text to the key check
  std::chrono::milliseconds plazo_llave{2000};
  std::chrono::milliseconds por_conexion{3000};
  std::chrono::milliseconds stun{500};
  TiemposPerforar perforar;
  TransporteQuic transporte;
  std::vector<std::string> servidores_stun = SERVIDORES_STUN;
};

// The send half of the direct stream; keeps the connection and the endpoint.
class EscrituraDirecta {
 public:
  using executor_type = FlujoQuic::executor_type;
  explicit EscrituraDirecta(std::shared_ptr<FlujoQuic> f) : f_(std::move(f)) {}
  executor_type get_executor() const { return f_->get_executor(); }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& b, Token&& t) {
    return f_->async_write_some(b, std::forward<Token>(t));
  }
  void cerrar() { f_->cerrar_escritura(); }

 private:
  std::shared_ptr<FlujoQuic> f_;
};

// The receive half of the direct stream; keeps the connection and the endpoint.
class LecturaDirecta {
 public:
  using executor_type = FlujoQuic::executor_type;
  explicit LecturaDirecta(std::shared_ptr<FlujoQuic> f) : f_(std::move(f)) {}
  executor_type get_executor() const { return f_->get_executor(); }
  template <class Buffers, class Token>
  auto async_read_some(const Buffers& b, Token&& t) {
    return f_->async_read_some(b, std::forward<Token>(t));
  }

 private:
  std::shared_ptr<FlujoQuic> f_;
};

struct FlujoDirecto {
  EscrituraDirecta escritura;
  LecturaDirecta lectura;
};

// What the task needs from the relay bridge of its session.
class EnlaceRelevo {
 public:
  virtual ~EnlaceRelevo() = default;
  // Keeps `al_pasar` for when both directions have moved. Called first.
  virtual void guardar_al_pasar(std::function<void()> al_pasar) = 0;
  // One Text frame on the relay writer queue.
  virtual void enviar_texto(std::string texto) = 0;
  // Calls back once, from any thread, with the peer's first "CANDIDATOS "
  // text (also one that came before this call), or with nothing when the
  // relay ended first.
  virtual void esperar_candidatos(std::function<void(std::optional<std::string>)> al_llegar) = 0;
  // The one-shot hand-over; false when the bridge no longer waits for it.
  virtual bool entregar(FlujoDirecto flujo) = 0;
};

// The host's side of one session: certificate, key and QUIC server settings.
struct ServidorDirecto {
  std::vector<std::uint8_t> certificado;  // DER
  LlaveDirecta llave;
  std::shared_ptr<const ConfigTls> servidor;
};
tl::expected<ServidorDirecto, int> preparar_servidor_directo();

class TareaDirecta {
 public:
  virtual ~TareaDirecta() = default;
  // Ends the task at any step (the relayed session ended); any thread.
  virtual void detener() = 0;
};

// Starts the task on the network run time (any executor of its io_context).
std::shared_ptr<TareaDirecta> tarea_directa(boost::asio::any_io_executor ex, std::optional<OpcionesDirecta> opciones,
                                            std::shared_ptr<EnlaceRelevo> enlace, TiemposDirecta tiempos = {},
                                            std::function<void(ResultadoDirecta)> al_terminar = {});

}  // namespace encuentro::directa
