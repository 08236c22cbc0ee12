#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "cliente/canal_unico.hpp"
#include "registro/registro.hpp"

namespace encuentro {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;
using Reloj = std::chrono::steady_clock;
using Fin = std::optional<std::string>;

constexpr std::string_view kPing = "PING";

// One accepted registration, on its connection's strand: reads pushes,
// sends the keep-alive, watches the stop flag and the silence, and answers
// its end once.
template <class Ws>
class Registro : public std::enable_shared_from_this<Registro<Ws>> {
 public:
  Registro(ConexionWs conexion, Ws& ws, const ContextoRegistro& contexto, Enviador<Fin> fin)
      : conexion_(std::move(conexion)),
        ws_(ws),
        detener_(contexto.detener),
        al_llamar_(contexto.al_llamar),
        tiempos_(contexto.tiempos),
        ping_(ws.get_executor()),
        vigia_(ws.get_executor()),
        fin_(std::move(fin)) {}

  void iniciar() {
    asio::dispatch(ws_.get_executor(), [self = this->shared_from_this()] {
      self->ultimo_ = Reloj::now();
      // Pings and pongs from the server count as signs of life too.
      self->ws_.control_callback([self = self.get()](beast::websocket::frame_type, beast::string_view) {
        self->ultimo_ = Reloj::now();
      });
      self->leer();
      self->mandar_ping();
      self->vigilar();
    });
  }

 private:
  void leer() {
    ws_.async_read(bufer_, [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (self->terminado_) return;
      // A read that ends during the stop's Close is the stop, not a cut.
      if (ec) return self->acabar(self->cerrando_ ? Fin(std::nullopt) : Fin(kTextoCortado));
      self->ultimo_ = Reloj::now();
      if (!self->ws_.got_binary()) {
        auto llamada = leer_llamada(beast::buffers_to_string(self->bufer_.data()));
        if (llamada && self->al_llamar_) self->al_llamar_(*llamada);
      }
      self->bufer_.clear();
      self->leer();
    });
  }

  void mandar_ping() {
    if (terminado_ || cerrando_) return;
    if (!escribiendo_) {
      escribiendo_ = true;
      ws_.text(true);
      ws_.async_write(asio::buffer(kPing.data(), kPing.size()), [self = this->shared_from_this()](error_code ec, std::size_t) {
        self->escribiendo_ = false;
        if (self->terminado_) return;
        if (ec) return self->acabar(kTextoCortado);
        if (self->cerrando_) self->cerrar();  // the stop came while this ping was going out
      });
    }
    ping_.expires_after(tiempos_.ping);
    ping_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (!ec) self->mandar_ping();
    });
  }

  void vigilar() {
    if (terminado_) return;
    if (detener_ && detener_->load()) return despedirse();
    if (Reloj::now() - ultimo_ >= tiempos_.silencio) return acabar(kTextoSinRespuesta);
    vigia_.expires_after(tiempos_.vigia);
    vigia_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (!ec) self->vigilar();
    });
  }

  // The stop: the server hears a Close (and takes the host off line at
  // once) before the connection is cut, within a grace.
  void despedirse() {
    if (terminado_ || cerrando_) return;
    cerrando_ = true;
    ping_.cancel();
    vigia_.expires_after(tiempos_.gracia_cierre);
    vigia_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (!ec) self->acabar(std::nullopt);
    });
    // One write at a time: a ping still going out sends the Close when it ends.
    if (!escribiendo_) cerrar();
  }

  void cerrar() {
    ws_.async_close(beast::websocket::close_code::normal,
                    [self = this->shared_from_this()](error_code) { self->acabar(std::nullopt); });
  }

  void acabar(Fin fin) {
    if (terminado_) return;
    terminado_ = true;
    ping_.cancel();
    vigia_.cancel();
    conexion_.cortar();
    fin_.enviar(std::move(fin));
  }

  ConexionWs conexion_;
  Ws& ws_;
  std::shared_ptr<const std::atomic<bool>> detener_;
  std::function<void(const Llamada&)> al_llamar_;
  TiemposRegistro tiempos_;
  asio::steady_timer ping_, vigia_;
  Enviador<Fin> fin_;
  beast::flat_buffer bufer_;
  Reloj::time_point ultimo_{};
  bool escribiendo_ = false;
  bool cerrando_ = false;
  bool terminado_ = false;
};

template <class Ws>
void lanzar(ConexionWs conexion, Ws& ws, const ContextoRegistro& contexto, Enviador<Fin> fin) {
  std::make_shared<Registro<Ws>>(std::move(conexion), ws, contexto, std::move(fin))->iniciar();
}

}  // namespace

std::optional<std::string> servir_registro(ConexionWs conexion, const ContextoRegistro& contexto) {
  auto [enviador, receptor] = canal_unico<Fin>();
  void* ws = conexion.visitar([](auto& w) { return static_cast<void*>(&w); });
  if (conexion.segura()) {
    lanzar(std::move(conexion), *static_cast<WsSeguro*>(ws), contexto, std::move(enviador));
  } else {
    lanzar(std::move(conexion), *static_cast<WsPlano*>(ws), contexto, std::move(enviador));
  }
  auto fin = receptor.esperar();
  if (!fin) return std::string(kTextoCortado);
  return std::move(*fin);
}

}  // namespace encuentro
