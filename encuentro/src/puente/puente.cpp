#include "puente/puente.hpp"

#include <sys/socket.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace encuentro {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Bytes = std::vector<std::uint8_t>;

// One item of the relay writer's queue.
struct Salida {
  enum class Tipo { Binario, Texto, Ping, Cierre } tipo;
  std::shared_ptr<const Bytes> bytes;  // Binario
  std::string texto;                   // Texto
};

// Everything runs on the connection's strand: handlers of the WebSocket,
// the local socket and the timers; callbacks of the direct path are posted
// onto it. So the state needs no lock.
template <class Ws>
class Puente : public std::enable_shared_from_this<Puente<Ws>> {
 public:
  Puente(ConexionWs conexion, Ws& ws, tcp::socket local, std::optional<OpcionesDirecta> directa,
         OpcionesPuente opciones)
      : conexion_(std::move(conexion)),
        ws_(ws),
        hebra_(ws.get_executor()),
        local_(std::move(local)),
        opciones_directa_(std::move(directa)),
        opciones_(std::move(opciones)),
        ping_(hebra_),
        vida_(hebra_),
        plazo_cambio_(hebra_),
        gracia_(hebra_),
        buf_salida_(std::make_shared<Bytes>(kLecturaLocal)),
        buf_directa_(std::make_shared<Bytes>(kLecturaDirecta)) {}

  void iniciar() {
    asio::dispatch(hebra_, [self = this->shared_from_this()] { self->arrancar(); });
  }

 private:
  void arrancar() {
    // The request's small reply bound would end a session at its first big frame.
    ws_.read_message_max(kMensajeReleMaximo);
    // One frame per local read, masked in one pass instead of 4 KiB pieces.
    ws_.auto_fragment(false);
    ws_.write_buffer_bytes(kLecturaLocal);
    if (opciones_directa_) {
      es_anfitrion_ = opciones_directa_->es_anfitrion;
      al_pasar_ = std::move(opciones_directa_->al_pasar);
      std::weak_ptr<Puente> debil = this->shared_from_this();
      EnlacePuente enlace;
      enlace.enviar_texto = [debil, hebra = hebra_](std::string texto) {
        asio::post(hebra, [debil, texto = std::move(texto)]() mutable {
          if (auto self = debil.lock()) self->encolar({Salida::Tipo::Texto, nullptr, std::move(texto)});
        });
      };
      enlace.entregar = [debil, hebra = hebra_](std::optional<PasoDirecto> paso) {
        if (debil.expired()) return false;
        auto caja = std::make_shared<std::optional<PasoDirecto>>(std::move(paso));
        asio::post(hebra, [debil, caja] {
          if (auto self = debil.lock()) self->recibir_paso(std::move(*caja));
        });
        return true;
      };
      if (opciones_.directa) directa_ = opciones_.directa(*opciones_directa_, std::move(enlace));
    }
    if (!directa_) directa_rendida_ = true;
    nucleo::vigilar_conexion(beast::get_lowest_layer(ws_).native_handle(), opciones_.tiempos.sondeo);
    // Pongs and other control frames count as signs of life too; they
    // arrive during the relay read that is always pending.
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { ultima_senal_ = Reloj::now(); });
    ultima_senal_ = Reloj::now();
    armar_vida();
    armar_ping();
    leer_local();
    leer_ws();
  }

  // --- relay writer ---------------------------------------------------

  void encolar(Salida salida) {
    if (terminado_ || escritor_fin_ || cierre_encolado_) return;
    if (salida.tipo == Salida::Tipo::Binario) en_cola_ += salida.bytes->size();
    if (salida.tipo == Salida::Tipo::Cierre) cierre_encolado_ = true;
    cola_.push_back(std::move(salida));
    if (!escribiendo_) escribir_siguiente();
  }

  void escribir_siguiente() {
    if (cola_.empty() || escritor_fin_) {
      escribiendo_ = false;
      return;
    }
    escribiendo_ = true;
    auto self = this->shared_from_this();
    const Salida& s = cola_.front();
    auto hecho = [self](error_code ec, std::size_t = 0) { self->al_escribir(ec); };
    switch (s.tipo) {
      case Salida::Tipo::Binario:
        ws_.binary(true);
        ws_.async_write(asio::buffer(*s.bytes), hecho);
        break;
      case Salida::Tipo::Texto:
        ws_.text(true);
        ws_.async_write(asio::buffer(s.texto), hecho);
        break;
      case Salida::Tipo::Ping: ws_.async_ping({}, [hecho](error_code ec) { hecho(ec); }); break;
      case Salida::Tipo::Cierre:
        ws_.async_close(websocket::close_code::normal, [hecho](error_code ec) { hecho(ec); });
        break;
    }
  }

  std::shared_ptr<Bytes> tomar_libre() {
    if (libres_.empty()) return std::make_shared<Bytes>(kLecturaLocal);
    auto b = std::move(libres_.back());
    libres_.pop_back();
    b->resize(kLecturaLocal);
    return b;
  }

  // A written buffer nobody else holds waits for the next local read;
  // enough spares for a full queue, so a steady stream allocates nothing.
  void devolver(std::shared_ptr<const Bytes> b) {
    if (b.use_count() != 1 || libres_.size() > kColaReleMaxima / kLecturaLocal + 1) return;
    libres_.push_back(std::const_pointer_cast<Bytes>(std::move(b)));
  }

  void al_escribir(error_code ec) {
    Salida s = std::move(cola_.front());
    cola_.pop_front();
    if (s.tipo == Salida::Tipo::Binario) {
      en_cola_ -= s.bytes->size();
      devolver(std::move(s.bytes));
    }
    if (ec) {
      // Bytes the session believes sent did not go: the session must see a cut.
      escritor_fin_ = true;
      return terminar_ya();
    }
    if (s.tipo == Salida::Tipo::Cierre) {
      escritor_fin_ = true;
      escribiendo_ = false;
      if (cerrando_) terminar_ya();
      return;
    }
    if (pausada_ && en_cola_ < kColaReleMaxima) {
      pausada_ = false;
      leer_local();
    }
    escribir_siguiente();
  }

  // --- outgoing pump: local socket to peer ------------------------------

  void armar_ping() {
    ping_.expires_after(opciones_.tiempos.ping);
    ping_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (ec || self->salida_fin_ || self->terminado_) return;
      self->encolar({Salida::Tipo::Ping, nullptr, {}});
      self->armar_ping();
    });
  }

  void leer_local() {
    if (salida_fin_ || terminado_ || leyendo_local_ || escribiendo_directa_) return;
    if (!salida_en_directa_ && en_cola_ >= kColaReleMaxima) {
      pausada_ = true;
      return;
    }
    leyendo_local_ = true;
    local_.async_read_some(asio::buffer(*buf_salida_), [self = this->shared_from_this()](error_code ec, std::size_t n) {
      self->leyendo_local_ = false;
      self->al_leer_local(ec, n);
    });
  }

  void al_leer_local(error_code ec, std::size_t n) {
    if (salida_fin_ || terminado_) return;
    if (ec) return acabar_salida();
    // The read buffer itself goes on, cut to what was read, and the next
    // read takes a spare one: a relayed stream is never copied here.
    buf_salida_->resize(n);
    std::shared_ptr<const Bytes> datos = std::move(buf_salida_);
    buf_salida_ = tomar_libre();
    if (!salida_en_directa_) {
      encolar({Salida::Tipo::Binario, std::move(datos), {}});
      return leer_local();
    }
    escribiendo_directa_ = true;
    escritura_->escribir(std::move(datos), [self = this->shared_from_this()](error_code ec) {
      asio::post(self->hebra_, [self, ec] {
        self->escribiendo_directa_ = false;
        if (self->salida_fin_ || self->terminado_) return;
        if (ec) return self->acabar_salida();
        self->leer_local();
      });
    });
  }

  void acabar_salida() {
    salida_fin_ = true;
    ping_.cancel();
    if (salida_en_directa_ && escritura_) escritura_->cerrar();
    encolar({Salida::Tipo::Cierre, nullptr, {}});
    bomba_termino();
  }

  // The send half has come and, on the host, the viewer has shown with its
  // "CAMBIO" that it holds the stream too: a host that switched first could
  // strand its bytes on a stream the viewer never got.
  void quizas_cambiar_salida() {
    if (salida_en_directa_ || salida_fin_ || terminado_ || !escritura_) return;
    if (es_anfitrion_ && !cambio_del_otro_) return;
    encolar({Salida::Tipo::Texto, nullptr, kTextoCambio});
    salida_en_directa_ = true;
    avisar_paso_directo();
    if (pausada_) {
      pausada_ = false;
      leer_local();
    }
  }

  // --- incoming pump: peer to local socket ------------------------------

  // --- liveness of the relay --------------------------------------------

  void armar_vida() {
    vida_.expires_at(ultima_senal_ + opciones_.tiempos.silencio_maximo);
    vida_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (ec || self->terminado_) return;
      // Once the peer's bytes come on the direct stream, the relay's silence
      // says nothing about the session.
      if (self->cambio_del_otro_ || self->entrada_en_directa_) return;
      if (Reloj::now() - self->ultima_senal_ >= self->opciones_.tiempos.silencio_maximo) return self->perder_rele();
      self->armar_vida();
    });
  }

  // The session reads a reset, not an orderly end: "Se cortó la conexión.".
  void perder_rele() {
    error_code ignorado;
    local_.set_option(asio::socket_base::linger(true, 0), ignorado);
    local_.close(ignorado);
    terminar_ya();
  }

  void leer_ws() {
    if (leyendo_ws_ || ws_fin_) return;
    leyendo_ws_ = true;
    ws_.async_read(buf_ws_, [self = this->shared_from_this()](error_code ec, std::size_t) {
      self->leyendo_ws_ = false;
      self->al_leer_ws(ec);
    });
  }

  void al_leer_ws(error_code ec) {
    ultima_senal_ = Reloj::now();
    if (terminado_) return;
    if (cambio_del_otro_) {
      // Past the peer's "CAMBIO" the relay carries nothing of ours; its end
      // does not end this direction.
      buf_ws_.clear();
      if (!ec) leer_ws();
      return;
    }
    if (ec) {
      ws_fin_ = true;
      return tras_escribir_local([this] { acabar_entrada(); });
    }
    if (ws_.got_binary()) {
      if (buf_ws_.size() == 0) return leer_ws();
      // The message's own buffer goes to the local writer, and the next
      // message is read into another while it is written, as long as less
      // than the bound waits for the session.
      en_local_ += buf_ws_.size();
      if (auto& mayor = opciones_.mayor_espera_local; mayor && en_local_ > mayor->load()) mayor->store(en_local_);
      a_local_.push_back(std::move(buf_ws_));
      buf_ws_ = std::move(buf_libre_);
      buf_libre_ = beast::flat_buffer();
      if (!escribiendo_local_) escribir_local();
      if (en_local_ < kColaReleMaxima) leer_ws();
      return;
    }
    std::string texto = beast::buffers_to_string(buf_ws_.data());
    buf_ws_.clear();
    if (texto == kTextoCambio) return recibir_cambio();
    if (texto.starts_with(PREFIJO_CANDIDATOS) && !candidatos_vistos_) {
      candidatos_vistos_ = true;
      if (directa_) directa_->candidatos_del_otro(std::move(texto));
    }
    leer_ws();
  }

  void escribir_local() {
    escribiendo_local_ = true;
    asio::async_write(local_, a_local_.front().data(), [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (self->terminado_) return;
      if (ec) return self->acabar_entrada();
      self->al_escribir_local();
    });
  }

  void al_escribir_local() {
    beast::flat_buffer hecho = std::move(a_local_.front());
    a_local_.pop_front();
    en_local_ -= hecho.size();
    hecho.clear();
    buf_libre_ = std::move(hecho);  // one spare, so a steady stream allocates nothing
    if (!cambio_del_otro_ && !entrada_fin_ && en_local_ < kColaReleMaxima) leer_ws();
    if (!a_local_.empty()) return escribir_local();
    escribiendo_local_ = false;
    if (al_vaciar_) {
      auto accion = std::move(al_vaciar_);
      al_vaciar_ = nullptr;
      accion();
    }
  }

  // Runs `accion` once every relayed byte already read has reached the
  // session: the end of the relay and the switch to the direct stream come
  // after them.
  void tras_escribir_local(std::function<void()> accion) {
    if (!escribiendo_local_) return accion();
    al_vaciar_ = std::move(accion);
  }

  void recibir_cambio() {
    cambio_del_otro_ = true;
    leer_ws();  // from now on read and dropped
    quizas_cambiar_salida();
    if (lectura_) return cambiar_entrada();
    if (directa_rendida_) return tras_escribir_local([this] { acabar_entrada(); });
    esperando_cambio_ = true;
    plazo_cambio_.expires_after(opciones_.tiempos.plazo_de_cambio);
    plazo_cambio_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (ec || !self->esperando_cambio_) return;
      self->esperando_cambio_ = false;
      self->tras_escribir_local([self] { self->acabar_entrada(); });
    });
  }

  // The move counts at once; the direct stream is read only once the last
  // relayed bytes have reached the session.
  void cambiar_entrada() {
    if (entrada_fin_ || terminado_) return;
    esperando_cambio_ = false;
    plazo_cambio_.cancel();
    entrada_en_directa_ = true;
    avisar_paso_directo();
    tras_escribir_local([this] {
      if (!entrada_fin_ && !terminado_) leer_directa();
    });
  }

  void leer_directa() {
    lectura_->leer(buf_directa_, [self = this->shared_from_this()](error_code ec, std::size_t n) {
      asio::post(self->hebra_, [self, ec, n] {
        if (self->terminado_ || self->entrada_fin_) return;
        if (ec || n == 0) return self->acabar_entrada();
        asio::async_write(self->local_, asio::buffer(*self->buf_directa_, n), [self](error_code ec, std::size_t) {
          if (self->terminado_) return;
          if (ec) return self->acabar_entrada();
          self->leer_directa();
        });
      });
    });
  }

  void acabar_entrada() {
    if (entrada_fin_) return;
    entrada_fin_ = true;
    esperando_cambio_ = false;
    plazo_cambio_.cancel();
    // Every byte for the session is written: it reads the end at once.
    error_code ignorado;
    local_.shutdown(tcp::socket::shutdown_send, ignorado);
    bomba_termino();
  }

  // --- the direct path ------------------------------------------------

  void recibir_paso(std::optional<PasoDirecto> paso) {
    if (terminado_ || cerrando_ || directa_rendida_) return;
    if (!paso || !paso->escritura || !paso->lectura) {
      directa_rendida_ = true;
      if (esperando_cambio_) tras_escribir_local([this] { acabar_entrada(); });
      return;
    }
    directa_rendida_ = true;  // delivered once; a second delivery is dropped
    escritura_ = std::move(paso->escritura);
    lectura_ = std::move(paso->lectura);
    if (esperando_cambio_) cambiar_entrada();
    quizas_cambiar_salida();
  }

  void avisar_paso_directo() {
    if (++pasados_ != 2 || !al_pasar_) return;
    auto al_pasar = std::move(al_pasar_);
    al_pasar_ = nullptr;
    al_pasar();
  }

  // --- the end --------------------------------------------------------

  void bomba_termino() {
    if (salida_fin_ && entrada_fin_) return cerrar();
    gracia_.expires_after(opciones_.tiempos.gracia_bomba);
    gracia_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (!ec) self->cerrar();
    });
  }

  // Both pumps done (or out of grace): stop the direct task, let the writer
  // send what is queued and close, within its grace.
  void cerrar() {
    if (cerrando_ || terminado_) return;
    cerrando_ = true;
    ping_.cancel();
    plazo_cambio_.cancel();
    if (directa_) directa_->detener();
    if (escritor_fin_) return terminar_ya();
    encolar({Salida::Tipo::Cierre, nullptr, {}});
    gracia_.expires_after(opciones_.tiempos.gracia_escritor);
    gracia_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (!ec) self->terminar_ya();
    });
  }

  void terminar_ya() {
    if (terminado_) return;
    terminado_ = true;
    salida_fin_ = entrada_fin_ = true;
    ping_.cancel();
    vida_.cancel();
    plazo_cambio_.cancel();
    gracia_.cancel();
    if (directa_) directa_->detener();
    // Calls still waiting on the direct stream end here; after an orderly
    // end there are none and the stream's last bytes still go out.
    if (lectura_) lectura_->abandonar();
    if (escritura_) escritura_->abandonar();
    error_code ignorado;
    local_.shutdown(tcp::socket::shutdown_both, ignorado);
    local_.close(ignorado);
    conexion_.cortar();
  }

  ConexionWs conexion_;
  Ws& ws_;
  asio::any_io_executor hebra_;
  tcp::socket local_;
  std::optional<OpcionesDirecta> opciones_directa_;
  OpcionesPuente opciones_;
  using Reloj = std::chrono::steady_clock;
  asio::steady_timer ping_, vida_, plazo_cambio_, gracia_;
  Reloj::time_point ultima_senal_;

  std::deque<Salida> cola_;
  std::size_t en_cola_ = 0;  // Binary bytes queued
  bool escribiendo_ = false, escritor_fin_ = false, cierre_encolado_ = false;

  std::shared_ptr<Bytes> buf_salida_;
  std::vector<std::shared_ptr<Bytes>> libres_;
  bool leyendo_local_ = false, pausada_ = false, escribiendo_directa_ = false;
  bool salida_en_directa_ = false, salida_fin_ = false;

  beast::flat_buffer buf_ws_, buf_libre_;
  bool leyendo_ws_ = false, ws_fin_ = false;
  std::deque<beast::flat_buffer> a_local_;  // relayed messages for the session, in order
  std::size_t en_local_ = 0;                // their bytes
  bool escribiendo_local_ = false;
  std::function<void()> al_vaciar_;
  std::shared_ptr<Bytes> buf_directa_;
  bool candidatos_vistos_ = false, cambio_del_otro_ = false, esperando_cambio_ = false;
  bool entrada_en_directa_ = false, entrada_fin_ = false;

  std::unique_ptr<TareaDirecta> directa_;
  bool directa_rendida_ = false;  // nothing more will be delivered
  std::shared_ptr<EscrituraDirecta> escritura_;
  std::shared_ptr<LecturaDirecta> lectura_;
  bool es_anfitrion_ = false;
  std::function<void()> al_pasar_;
  int pasados_ = 0;

  bool cerrando_ = false, terminado_ = false;
};

template <class Ws>
void lanzar_puente(ConexionWs conexion, Ws& ws, nucleo::Descriptor extremo, std::optional<OpcionesDirecta> directa,
                   OpcionesPuente opciones, error_code& ec) {
  tcp::socket local(ws.get_executor());
  local.assign(tcp::v4(), extremo.fd(), ec);
  if (ec) return;
  extremo.soltar();
  std::make_shared<Puente<Ws>>(std::move(conexion), ws, std::move(local), std::move(directa), std::move(opciones))
      ->iniciar();
}

}  // namespace

void abrir_puente(ConexionWs conexion, std::optional<OpcionesDirecta> directa, AlAbrirPuente al_abrir,
                  OpcionesPuente opciones) {
  auto par = abrir_par_local();
  if (!par) return al_abrir(FalloEncuentro(std::move(par.error())));
  error_code ec;
  void* ws = conexion.visitar([](auto& w) { return static_cast<void*>(&w); });
  if (conexion.segura()) {
    lanzar_puente(std::move(conexion), *static_cast<WsSeguro*>(ws), std::move(par->puente), std::move(directa),
                  std::move(opciones), ec);
  } else {
    lanzar_puente(std::move(conexion), *static_cast<WsPlano*>(ws), std::move(par->puente), std::move(directa),
                  std::move(opciones), ec);
  }
  if (ec) return al_abrir(FalloEncuentro(error_de_red(ec)));
  al_abrir(std::move(par->sesion));
}

}  // namespace encuentro
