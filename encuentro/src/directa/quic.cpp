#include "directa/quic.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sodium.h>
#include <sys/socket.h>

namespace encuentro::directa {

namespace asio = boost::asio;
using asio::ip::udp;
using boost::system::error_code;
using Reloj = std::chrono::steady_clock;

namespace {

constexpr std::size_t LARGO_CID = 18;
constexpr std::size_t BYTES_RECEPCION = 65536;
constexpr std::size_t DATAGRAMAS_POR_RONDA = 64;  // then the other strands get a turn
constexpr std::size_t MAX_VECS = 16;
constexpr std::size_t MAX_PAQUETES_SEGUIDOS = 64;
constexpr std::size_t MAX_COLA_BLOQUEADA = 1024;  // sends kept while the socket is full
constexpr std::size_t MAX_LOTE = 65000;           // bytes of one segmented send (below the IP limit)
constexpr std::uint64_t SIN_PLAZO = UINT64_MAX;

ngtcp2_tstamp ahora() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Reloj::now().time_since_epoch()).count());
}
Reloj::time_point a_tiempo(ngtcp2_tstamp t) {
  return Reloj::time_point(std::chrono::duration_cast<Reloj::duration>(std::chrono::nanoseconds(t)));
}
ngtcp2_duration a_ngtcp2(std::chrono::milliseconds d) {
  return static_cast<ngtcp2_duration>(d.count()) * NGTCP2_MILLISECONDS;
}

std::string clave_cid(const std::uint8_t* d, std::size_t n) { return std::string(reinterpret_cast<const char*>(d), n); }

void aleatorio(std::uint8_t* p, std::size_t n) {
  if (sodium_init() < 0) std::abort();  // no random source: nothing here can be safe
  randombytes_buf(p, n);
}

udp::endpoint a_endpoint(const ngtcp2_addr& a) {
  udp::endpoint e;
  std::memcpy(e.data(), a.addr, std::min<std::size_t>(a.addrlen, e.capacity()));
  e.resize(a.addrlen);
  return e;
}

class Categoria : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "quic"; }
  std::string message(int e) const override {
    switch (static_cast<ErrorQuic>(e)) {
      case ErrorQuic::CerradaPorPar: return "el otro lado cerró la conexión QUIC";
      case ErrorQuic::CerradaAqui: return "conexión QUIC cerrada";
      case ErrorQuic::Inactiva: return "la conexión QUIC dejó de responder";
      case ErrorQuic::Tls: return "falló el saludo TLS de QUIC";
      case ErrorQuic::FlujoReiniciado: return "el otro lado interrumpió el flujo QUIC";
      case ErrorQuic::SinFlujo: return "el otro lado no admite flujos QUIC";
      case ErrorQuic::Interno: return "error interno de QUIC";
    }
    return "error de QUIC";
  }
};

}  // namespace

const boost::system::error_category& categoria_quic() {
  static const Categoria c;
  return c;
}
boost::system::error_code make_error_code(ErrorQuic e) { return {static_cast<int>(e), categoria_quic()}; }

namespace detalle {

// One stream's buffers. Bytes written stay in `trozos` until the peer
// acknowledges them: ngtcp2 points into them for retransmission.
struct Flujo {
  explicit Flujo(std::int64_t id) : id(id) {}

  std::int64_t id;
  // sending
  std::deque<std::vector<std::uint8_t>> trozos;
  std::uint64_t base = 0;     // stream offset of trozos.front()[0]
  std::uint64_t escrito = 0;  // handed to ngtcp2
  std::uint64_t final = 0;    // taken from the writer
  bool fin_pedido = false;
  bool fin_enviado = false;
  bool bloqueado = false;  // by flow control, in this round of writing
  asio::const_buffer bufer_escritura;
  ManejoBytes escritura;
  error_code error_escritura;
  // receiving
  std::vector<std::uint8_t> recibido;
  std::size_t leido = 0;
  bool fin_recibido = false;
  asio::mutable_buffer bufer_lectura;
  ManejoBytes lectura;
  error_code error_lectura;

  std::uint64_t en_bufer() const { return final - base; }
  bool por_enviar() const {
    return !bloqueado && !error_escritura && (escrito < final || (fin_pedido && !fin_enviado));
  }
  std::size_t vecs(std::array<ngtcp2_vec, MAX_VECS>& v, std::uint64_t& total) const {
    std::size_t k = 0;
    total = 0;
    std::uint64_t inicio = base;
    for (const auto& t : trozos) {
      const std::uint64_t fin = inicio + t.size();
      if (fin > escrito) {
        const std::size_t desde = static_cast<std::size_t>(escrito > inicio ? escrito - inicio : 0);
        v[k].base = const_cast<std::uint8_t*>(t.data() + desde);
        v[k].len = t.size() - desde;
        total += v[k].len;
        if (++k == v.size()) break;
      }
      inicio = fin;
    }
    return k;
  }
  void confirmar(std::uint64_t hasta) {
    while (!trozos.empty() && base + trozos.front().size() <= hasta) {
      base += trozos.front().size();
      trozos.pop_front();
    }
  }
  std::size_t disponibles() const { return recibido.size() - leido; }
};

class Endpoint;

class Conexion : public std::enable_shared_from_this<Conexion> {
 public:
  Conexion(std::shared_ptr<Endpoint> ep, udp::endpoint remoto, std::shared_ptr<const ConfigTls> tls);
  ~Conexion();

  int iniciar_cliente();
  int iniciar_servidor(const ngtcp2_pkt_hd& hd);
  const std::vector<std::string>& cids_iniciales() const { return cids_iniciales_; }

  void leer(const std::uint8_t* datos, std::size_t n, const udp::endpoint& remitente);
  void escribir();
  void cerrar_aplicacion(std::uint64_t codigo, std::string_view razon);
  void terminar(error_code ec);
  void soltar();  // the last handle went away

  void saludo(ManejoSaludo h);
  void flujo(ManejoFlujo h, bool abrir);
  void leer_flujo(const std::shared_ptr<Flujo>& f, asio::mutable_buffer b, ManejoBytes h);
  void escribir_flujo(const std::shared_ptr<Flujo>& f, asio::const_buffer b, ManejoBytes h);
  void cerrar_escritura(const std::shared_ptr<Flujo>& f);

  bool saludo_hecho() const { return saludo_hecho_; }
  bool soltada() const { return soltada_; }
  const udp::endpoint& remoto() const { return remoto_; }
  bool terminada() const { return terminada_; }
  std::optional<CierreQuic> cierre_par() const {
    std::lock_guard l(mutex_cierre_);
    return cierre_par_;
  }
  std::weak_ptr<ConexionQuic> manija;

 private:
  static ngtcp2_callbacks llamadas(bool servidor);
  static ngtcp2_conn* conn_de(ngtcp2_crypto_conn_ref* ref) { return static_cast<Conexion*>(ref->user_data)->conn_; }
  static Conexion* de(void* user_data) { return static_cast<Conexion*>(user_data); }

  static int al_recibir_datos(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t, const std::uint8_t* d,
                              std::size_t n, void* ud, void*);
  static int al_confirmar(ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t n, void* ud, void*);
  static int al_abrir_flujo(ngtcp2_conn*, std::int64_t id, void* ud);
  static int al_cerrar_flujo(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t, void* ud, void*);
  static int al_reiniciar_flujo(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t, void* ud, void*);
  static int al_dejar_de_enviar(ngtcp2_conn*, std::int64_t id, std::uint64_t, void* ud, void*);
  static int al_completar_saludo(ngtcp2_conn*, void* ud);
  static int al_pedir_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t largo, void* ud);
  static int al_quitar_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* ud);
  static void al_pedir_azar(std::uint8_t* d, std::size_t n, const ngtcp2_rand_ctx*) { aleatorio(d, n); }

  void preparar(ngtcp2_settings& s, ngtcp2_transport_params& p) const;
  int abrir_tls();
  Flujo* siguiente_flujo();
  void intentar_lectura(Flujo& f);
  void intentar_escritura(Flujo& f);
  void entregar_flujos();
  void enviar_cierre(const ngtcp2_connection_close_error& cc, error_code ec);
  void fallar_todo(error_code ec);
  void programar();
  void al_expirar();
  void despues_saludo();
  bool vacia() const;
  std::shared_ptr<FlujoQuic> manija_flujo(const std::shared_ptr<Flujo>& f);

  std::shared_ptr<Endpoint> ep_;
  udp::endpoint remoto_;
  std::shared_ptr<const ConfigTls> tls_config_;
  ngtcp2_conn* conn_ = nullptr;
  gnutls_session_t tls_ = nullptr;
  EnlaceSesion enlace_;
  asio::steady_timer temporizador_;
  asio::steady_timer espera_soltar_;
  bool soltada_ = false;
  ngtcp2_tstamp programado_ = SIN_PLAZO;
  std::vector<std::string> cids_iniciales_;
  std::set<std::string> cids_;

  bool servidor_ = false;
  bool saludo_hecho_ = false;
  bool cerrando_ = false;
  bool terminada_ = false;
  error_code error_;
  std::vector<std::uint8_t> paquete_cierre_;
  std::size_t carga_ = NGTCP2_MAX_UDP_PAYLOAD_SIZE;  // largest packet we send
  std::vector<std::uint8_t> bufer_tx_;  // room for one batch of packets

  std::map<std::int64_t, std::shared_ptr<Flujo>> flujos_;
  std::deque<std::shared_ptr<Flujo>> flujos_nuevos_;  // opened by the peer, not yet taken
  std::set<std::shared_ptr<Flujo>> con_datos_;        // received since the reader last looked
  ManejoSaludo esperando_saludo_;
  std::deque<ManejoFlujo> esperando_flujo_;  // accept requests
  std::deque<ManejoFlujo> abriendo_flujo_;   // open requests before the handshake ended

  mutable std::mutex mutex_cierre_;
  std::optional<CierreQuic> cierre_par_;
};

class Endpoint : public std::enable_shared_from_this<Endpoint> {
 public:
  Endpoint(udp::socket socket, udp::endpoint local, std::shared_ptr<const ConfigTls> servidor, TransporteQuic t)
      : strand_(asio::make_strand(socket.get_executor())),
        socket_(std::move(socket)),
        local_(local),
        servidor_(std::move(servidor)),
        transporte_(t) {}

  asio::any_io_executor ejecutor() const { return strand_; }
  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }
  const udp::endpoint& local() const { return local_; }
  const TransporteQuic& transporte() const { return transporte_; }
  bool cerrado() const { return cerrado_; }

  void arrancar() {
    // Several datagrams per system call each way, where the kernel can.
    int uno = 1;
    gro_ = ::setsockopt(socket_.native_handle(), IPPROTO_UDP, UDP_GRO, &uno, sizeof uno) == 0;
    esperar_lectura();
  }
  void cerrar();

  // `n` bytes of datagrams of `segmento` bytes each (the last may be
  // shorter), in one system call where the kernel segments them.
  // false: they wait in the queue until the socket takes them.
  bool enviar(const std::uint8_t* d, std::size_t n, std::size_t segmento, const udp::endpoint& a);
  bool enviar(const std::uint8_t* d, std::size_t n, const udp::endpoint& a) { return enviar(d, n, n, a); }
  bool segmenta() const { return gso_; }
  bool bloqueado() const { return !cola_.empty(); }
  void esperar_escritura(std::shared_ptr<Conexion> c) { esperan_.insert(std::move(c)); }

  void registrar_cid(const std::string& cid, const std::shared_ptr<Conexion>& c) { por_cid_[cid] = c; }
  void quitar_cid(const std::string& cid) { por_cid_.erase(cid); }
  void quitar(const std::shared_ptr<Conexion>& c) {
    conexiones_.erase(c);
    esperan_.erase(c);
    std::erase(sin_aceptar_, c);
    if (cierre_pendiente_ && conexiones_.empty()) cerrar_socket();
  }

  void nueva_saliente(const std::shared_ptr<Conexion>& c);
  void aceptar(ManejoConexion h);
  void dejar_de_aceptar();

  std::weak_ptr<EndpointQuic> manija;

 private:
  void esperar_lectura();
  void leer_datagramas();
  void procesar(const std::uint8_t* d, std::size_t n, const udp::endpoint& de,
                std::vector<std::shared_ptr<Conexion>>& tocadas);
  void armar_escritura();
  void vaciar_cola();
  void entregar_aceptadas();
  std::size_t saludos_en_curso() const;
  void cerrar_socket();

  asio::strand<asio::any_io_executor> strand_;
  udp::socket socket_;
  udp::endpoint local_;
  std::shared_ptr<const ConfigTls> servidor_;
  TransporteQuic transporte_;
  bool cerrado_ = false;
  bool cierre_pendiente_ = false;  // waits for connections still delivering
  bool aceptando_ = true;

  std::map<std::string, std::shared_ptr<Conexion>> por_cid_;
  std::set<std::shared_ptr<Conexion>> conexiones_;
  std::deque<std::shared_ptr<Conexion>> sin_aceptar_;
  ManejoConexion esperando_;

  struct Envio {
    std::vector<std::uint8_t> datos;
    std::size_t segmento;
    udp::endpoint destino;
  };
  // 0, or the errno that is neither "would block" nor a lost datagram
  int mandar(const std::uint8_t* d, std::size_t n, std::size_t segmento, const udp::endpoint& a);
  std::deque<Envio> cola_;
  bool gso_ = true;
  bool gro_ = false;
  std::set<std::shared_ptr<Conexion>> esperan_;
  bool esperando_escritura_ = false;
  std::vector<std::uint8_t> bufer_rx_ = std::vector<std::uint8_t>(BYTES_RECEPCION);
};

// --- Endpoint -----------------------------------------------------------------

void Endpoint::esperar_lectura() {
  if (cerrado_) return;
  socket_.async_wait(udp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](error_code ec) {
                       if (ec || self->cerrado_) return;
                       self->leer_datagramas();
                       self->esperar_lectura();
                     }));
}

void Endpoint::leer_datagramas() {
  std::vector<std::shared_ptr<Conexion>> tocadas;
  for (std::size_t i = 0; i < DATAGRAMAS_POR_RONDA && !cerrado_; ++i) {
    sockaddr_storage de{};
    iovec v{bufer_rx_.data(), bufer_rx_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr m{};
    m.msg_name = &de;
    m.msg_namelen = sizeof de;
    m.msg_iov = &v;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket_.native_handle(), &m, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      continue;  // a reported ICMP error: the next datagram may be fine
    }
    udp::endpoint remitente;
    std::memcpy(remitente.data(), &de, std::min<std::size_t>(m.msg_namelen, remitente.capacity()));
    remitente.resize(m.msg_namelen);
    // Coalesced datagrams arrive as one buffer with their segment size.
    std::size_t segmento = static_cast<std::size_t>(n);
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level == IPPROTO_UDP && c->cmsg_type == UDP_GRO) {
        int tam = 0;
        std::memcpy(&tam, CMSG_DATA(c), sizeof tam);
        if (tam > 0) segmento = static_cast<std::size_t>(tam);
      }
    }
    for (std::size_t inicio = 0; inicio < static_cast<std::size_t>(n) && !cerrado_; inicio += segmento) {
      procesar(bufer_rx_.data() + inicio, std::min(segmento, static_cast<std::size_t>(n) - inicio), remitente, tocadas);
    }
  }
  for (auto& c : tocadas) c->escribir();
}

void Endpoint::procesar(const std::uint8_t* d, std::size_t n, const udp::endpoint& de,
                        std::vector<std::shared_ptr<Conexion>>& tocadas) {
  // STUN answers and punching datagrams land here too: anything that is
  // not a QUIC packet for us is dropped without a reply.
  ngtcp2_version_cid vc{};
  if (ngtcp2_pkt_decode_version_cid(&vc, d, n, LARGO_CID) != 0) return;
  if (auto it = por_cid_.find(clave_cid(vc.dcid, vc.dcidlen)); it != por_cid_.end()) {
    auto c = it->second;
    c->leer(d, n, de);
    if (std::find(tocadas.begin(), tocadas.end(), c) == tocadas.end()) tocadas.push_back(c);
    return;
  }
  if (!servidor_ || !aceptando_ || (d[0] & 0x80) == 0) return;
  ngtcp2_pkt_hd hd{};
  if (ngtcp2_accept(&hd, d, n) != 0) return;
  if (saludos_en_curso() >= transporte_.max_saludos) return;
  auto c = std::make_shared<Conexion>(shared_from_this(), de, servidor_);
  if (c->iniciar_servidor(hd) != 0) return;
  conexiones_.insert(c);
  for (const auto& cid : c->cids_iniciales()) registrar_cid(cid, c);
  sin_aceptar_.push_back(c);
  c->leer(d, n, de);
  tocadas.push_back(c);
  entregar_aceptadas();
}

std::size_t Endpoint::saludos_en_curso() const {
  return static_cast<std::size_t>(std::count_if(conexiones_.begin(), conexiones_.end(), [](const auto& c) {
    return !c->saludo_hecho() && !c->terminada();
  }));
}

int Endpoint::mandar(const std::uint8_t* d, std::size_t n, std::size_t segmento, const udp::endpoint& a) {
  if (segmento < n && !gso_) {
    // No segmentation offload: one datagram at a time.
    for (std::size_t i = 0; i < n; i += segmento) {
      if (int e = mandar(d + i, std::min(segmento, n - i), std::min(segmento, n - i), a); e != 0) return e;
    }
    return 0;
  }
  iovec v{const_cast<std::uint8_t*>(d), n};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint16_t))] = {};
  msghdr m{};
  m.msg_name = const_cast<sockaddr*>(a.data());
  m.msg_namelen = static_cast<socklen_t>(a.size());
  m.msg_iov = &v;
  m.msg_iovlen = 1;
  if (segmento < n) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_UDP;
    c->cmsg_type = UDP_SEGMENT;
    c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    const auto tam = static_cast<std::uint16_t>(segmento);
    std::memcpy(CMSG_DATA(c), &tam, sizeof tam);
  }
  if (::sendmsg(socket_.native_handle(), &m, MSG_DONTWAIT) >= 0) return 0;
  const int e = errno;
  if (e == EAGAIN || e == EWOULDBLOCK) return e;
  if (segmento < n && (e == EIO || e == EINVAL || e == ENOPROTOOPT || e == EOPNOTSUPP)) {
    gso_ = false;  // the device or kernel cannot segment: never again
    return mandar(d, n, segmento, a);
  }
  return 0;  // other errors lose the datagrams; QUIC's recovery copes
}

bool Endpoint::enviar(const std::uint8_t* d, std::size_t n, std::size_t segmento, const udp::endpoint& a) {
  if (cerrado_) return true;
  if (!cola_.empty()) {
    if (cola_.size() < MAX_COLA_BLOQUEADA) cola_.push_back({std::vector<std::uint8_t>(d, d + n), segmento, a});
    return false;
  }
  if (mandar(d, n, segmento, a) != 0) {
    cola_.push_back({std::vector<std::uint8_t>(d, d + n), segmento, a});
    armar_escritura();
    return false;
  }
  return true;
}

void Endpoint::armar_escritura() {
  if (esperando_escritura_ || cerrado_) return;
  esperando_escritura_ = true;
  socket_.async_wait(udp::socket::wait_write, asio::bind_executor(strand_, [self = shared_from_this()](error_code ec) {
                       self->esperando_escritura_ = false;
                       if (ec || self->cerrado_) return;
                       self->vaciar_cola();
                     }));
}

void Endpoint::vaciar_cola() {
  while (!cola_.empty()) {
    const Envio& e = cola_.front();
    if (mandar(e.datos.data(), e.datos.size(), e.segmento, e.destino) != 0) {
      armar_escritura();
      return;
    }
    cola_.pop_front();
  }
  auto esperan = std::move(esperan_);
  esperan_.clear();
  for (const auto& c : esperan) c->escribir();
}

void Endpoint::nueva_saliente(const std::shared_ptr<Conexion>& c) {
  if (cerrado_ || cierre_pendiente_) {
    c->terminar(asio::error::operation_aborted);
    return;
  }
  conexiones_.insert(c);
  for (const auto& cid : c->cids_iniciales()) registrar_cid(cid, c);
  c->escribir();
}

void Endpoint::aceptar(ManejoConexion h) {
  if (cerrado_ || !aceptando_) {
    h.completar(asio::error::operation_aborted, nullptr);
    return;
  }
  if (esperando_) esperando_.completar(asio::error::already_started, nullptr);
  esperando_ = std::move(h);
  entregar_aceptadas();
}

void Endpoint::dejar_de_aceptar() {
  aceptando_ = false;
  esperando_.completar(asio::error::operation_aborted, nullptr);
}

void Endpoint::entregar_aceptadas() {
  while (esperando_ && !sin_aceptar_.empty()) {
    auto c = sin_aceptar_.front();
    sin_aceptar_.pop_front();
    if (c->terminada()) continue;
    auto ep = manija.lock();
    if (!ep) return;
    auto m = std::make_shared<ConexionQuic>(ep, c, c->remoto());
    c->manija = m;
    esperando_.completar({}, std::move(m));
  }
}

void Endpoint::cerrar() {
  if (cerrado_ || cierre_pendiente_) return;
  aceptando_ = false;
  esperando_.completar(asio::error::operation_aborted, nullptr);
  // A connection whose handles are gone may still be delivering its last
  // bytes; the socket stays open for it until it ends.
  auto todas = conexiones_;
  for (const auto& c : todas) {
    if (c->soltada()) continue;
    c->cerrar_aplicacion(0, {});
    c->terminar(asio::error::operation_aborted);
  }
  if (conexiones_.empty()) {
    cerrar_socket();
  } else {
    cierre_pendiente_ = true;
  }
}

void Endpoint::cerrar_socket() {
  cerrado_ = true;
  cierre_pendiente_ = false;
  por_cid_.clear();
  conexiones_.clear();
  sin_aceptar_.clear();
  esperan_.clear();
  cola_.clear();
  error_code ec;
  socket_.close(ec);
}

// --- Conexion -----------------------------------------------------------------

Conexion::Conexion(std::shared_ptr<Endpoint> ep, udp::endpoint remoto, std::shared_ptr<const ConfigTls> tls)
    : ep_(std::move(ep)), remoto_(remoto), tls_config_(std::move(tls)), temporizador_(ep_->strand()), espera_soltar_(ep_->strand()) {}

Conexion::~Conexion() {
  if (conn_) ngtcp2_conn_del(conn_);
  if (tls_) gnutls_deinit(tls_);
}

ngtcp2_callbacks Conexion::llamadas(bool servidor) {
  ngtcp2_callbacks cb{};
  if (servidor) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = al_pedir_azar;
  cb.get_new_connection_id = al_pedir_cid;
  cb.remove_connection_id = al_quitar_cid;
  cb.handshake_completed = al_completar_saludo;
  cb.recv_stream_data = al_recibir_datos;
  cb.acked_stream_data_offset = al_confirmar;
  cb.stream_open = al_abrir_flujo;
  cb.stream_close = al_cerrar_flujo;
  cb.stream_reset = al_reiniciar_flujo;
  cb.stream_stop_sending = al_dejar_de_enviar;
  return cb;
}

void Conexion::preparar(ngtcp2_settings& s, ngtcp2_transport_params& p) const {
  const TransporteQuic& t = ep_->transporte();
  ngtcp2_settings_default(&s);
  s.initial_ts = ahora();
  s.initial_rtt = a_ngtcp2(t.rtt_inicial);
  s.max_window = t.ventana_conexion_max;
  s.max_stream_window = t.ventana_flujo_max;
  ngtcp2_transport_params_default(&p);
  p.initial_max_streams_bidi = t.flujos_bidi;
  p.initial_max_streams_uni = t.flujos_uni;
  p.initial_max_stream_data_bidi_local = t.ventana_flujo;
  p.initial_max_stream_data_bidi_remote = t.ventana_flujo;
  p.initial_max_stream_data_uni = t.ventana_flujo;
  p.initial_max_data = t.ventana_conexion;
  p.max_idle_timeout = a_ngtcp2(t.inactividad);
}

int Conexion::abrir_tls() {
  enlace_.ref.get_conn = conn_de;
  enlace_.ref.user_data = this;
  auto s = abrir_sesion_tls(*tls_config_, &enlace_);
  if (!s) return -1;
  tls_ = *s;
  ngtcp2_conn_set_tls_native_handle(conn_, tls_);
  ngtcp2_conn_set_keep_alive_timeout(conn_, a_ngtcp2(ep_->transporte().latido));
  carga_ = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
  bufer_tx_.resize(MAX_LOTE);
  return 0;
}

int Conexion::iniciar_cliente() {
  ngtcp2_cid dcid, scid;
  dcid.datalen = scid.datalen = LARGO_CID;
  aleatorio(dcid.data, LARGO_CID);
  aleatorio(scid.data, LARGO_CID);
  udp::endpoint local = ep_->local();
  ngtcp2_path camino{{local.data(), static_cast<ngtcp2_socklen>(local.size())},
                     {remoto_.data(), static_cast<ngtcp2_socklen>(remoto_.size())},
                     nullptr};
  ngtcp2_settings s;
  ngtcp2_transport_params p;
  preparar(s, p);
  const ngtcp2_callbacks cb = llamadas(false);
  if (ngtcp2_conn_client_new(&conn_, &dcid, &scid, &camino, NGTCP2_PROTO_VER_V1, &cb, &s, &p, nullptr, this) != 0) {
    conn_ = nullptr;
    return -1;
  }
  cids_iniciales_ = {clave_cid(scid.data, scid.datalen)};
  return abrir_tls();
}

int Conexion::iniciar_servidor(const ngtcp2_pkt_hd& hd) {
  servidor_ = true;
  ngtcp2_cid scid;
  scid.datalen = LARGO_CID;
  aleatorio(scid.data, LARGO_CID);
  udp::endpoint local = ep_->local();
  ngtcp2_path camino{{local.data(), static_cast<ngtcp2_socklen>(local.size())},
                     {remoto_.data(), static_cast<ngtcp2_socklen>(remoto_.size())},
                     nullptr};
  ngtcp2_settings s;
  ngtcp2_transport_params p;
  preparar(s, p);
  p.original_dcid = hd.dcid;
  const ngtcp2_callbacks cb = llamadas(true);
  if (ngtcp2_conn_server_new(&conn_, &hd.scid, &scid, &camino, hd.version, &cb, &s, &p, nullptr, this) != 0) {
    conn_ = nullptr;
    return -1;
  }
  // The client keeps addressing its first packets to the id it chose.
  cids_iniciales_ = {clave_cid(scid.data, scid.datalen), clave_cid(hd.dcid.data, hd.dcid.datalen)};
  return abrir_tls();
}

void Conexion::leer(const std::uint8_t* datos, std::size_t n, const udp::endpoint& remitente) {
  if (terminada_) return;
  if (cerrando_) {
    // The peer did not see our CONNECTION_CLOSE yet.
    if (!paquete_cierre_.empty()) ep_->enviar(paquete_cierre_.data(), paquete_cierre_.size(), remitente);
    return;
  }
  udp::endpoint local = ep_->local();
  udp::endpoint de = remitente;
  ngtcp2_path camino{{local.data(), static_cast<ngtcp2_socklen>(local.size())},
                     {de.data(), static_cast<ngtcp2_socklen>(de.size())},
                     nullptr};
  ngtcp2_pkt_info pi{};
  const int rv = ngtcp2_conn_read_pkt(conn_, &camino, &pi, datos, n, ahora());
  if (rv == 0 || rv == NGTCP2_ERR_DISCARD_PKT) return;
  if (rv == NGTCP2_ERR_DRAINING) {
    ngtcp2_connection_close_error cc{};
    ngtcp2_conn_get_connection_close_error(conn_, &cc);
    {
      std::lock_guard l(mutex_cierre_);
      cierre_par_ = CierreQuic{cc.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION, cc.error_code,
                               std::string(reinterpret_cast<const char*>(cc.reason), cc.reasonlen)};
    }
    terminar(make_error_code(ErrorQuic::CerradaPorPar));
    return;
  }
  if (rv == NGTCP2_ERR_DROP_CONN || rv == NGTCP2_ERR_RETRY) {
    terminar(make_error_code(ErrorQuic::Interno));
    return;
  }
  ngtcp2_connection_close_error cc{};
  if (rv == NGTCP2_ERR_CRYPTO) {
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&cc, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
    enviar_cierre(cc, make_error_code(ErrorQuic::Tls));
    return;
  }
  ngtcp2_connection_close_error_set_transport_error_liberr(&cc, rv, nullptr, 0);
  enviar_cierre(cc, make_error_code(ErrorQuic::Interno));
}

Flujo* Conexion::siguiente_flujo() {
  for (auto& [id, f] : flujos_) {
    if (f->por_enviar()) return f.get();
  }
  return nullptr;
}

void Conexion::escribir() {
  if (!con_datos_.empty()) {
    auto con_datos = std::move(con_datos_);
    con_datos_.clear();
    for (const auto& f : con_datos) intentar_lectura(*f);
  }
  if (terminada_ || cerrando_ || ep_->cerrado()) return;
  if (ep_->bloqueado()) {
    ep_->esperar_escritura(shared_from_this());
    return;
  }
  auto self = shared_from_this();
  const std::size_t max_carga = carga_;
  const std::size_t max_paquetes =
      std::clamp<std::size_t>(ngtcp2_conn_get_send_quantum(conn_) / max_carga, 1, MAX_PAQUETES_SEGUIDOS);
  // Packets of one size to one address go out together; a shorter one
  // ends the batch.
  std::size_t usado = 0, segmento = 0;
  udp::endpoint destino;
  bool bloqueado = false;
  auto vaciar = [&] {
    if (usado == 0) return true;
    const bool salio = ep_->enviar(bufer_tx_.data(), usado, segmento, destino);
    usado = 0;
    return salio;
  };
  for (auto& [id, f] : flujos_) f->bloqueado = false;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  const ngtcp2_tstamp ts = ahora();
  std::size_t paquetes = 0;
  for (;;) {
    Flujo* f = siguiente_flujo();
    std::array<ngtcp2_vec, MAX_VECS> vecs{};
    std::size_t nvecs = 0;
    std::uint64_t total = 0;
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    std::int64_t id = -1;
    if (f) {
      id = f->id;
      nvecs = f->vecs(vecs, total);
      if (f->fin_pedido && f->escrito + total == f->final) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize del_flujo = -1;
    if (usado + max_carga > bufer_tx_.size() && !vaciar()) {
      bloqueado = true;
      break;
    }
    const ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, bufer_tx_.data() + usado, max_carga,
                                                     &del_flujo, flags, id, vecs.data(), nvecs, ts);
    if (f && del_flujo >= 0) {
      f->escrito += static_cast<std::uint64_t>(del_flujo);
      if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && f->escrito == f->final) f->fin_enviado = true;
    }
    if (n < 0) {
      if (n == NGTCP2_ERR_WRITE_MORE) continue;
      if (f && (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
                n == NGTCP2_ERR_STREAM_NOT_FOUND)) {
        f->bloqueado = true;
        continue;
      }
      ngtcp2_connection_close_error cc{};
      ngtcp2_connection_close_error_set_transport_error_liberr(&cc, static_cast<int>(n), nullptr, 0);
      enviar_cierre(cc, make_error_code(ErrorQuic::Interno));
      return;
    }
    if (n == 0) break;
    const auto tam = static_cast<std::size_t>(n);
    const udp::endpoint a = a_endpoint(ps.path.remote);
    if (usado > 0 && (a != destino || tam > segmento || !ep_->segmenta())) {
      // Not part of this batch: send the batch, then move the packet to the front.
      std::vector<std::uint8_t> este(bufer_tx_.begin() + static_cast<std::ptrdiff_t>(usado),
                                     bufer_tx_.begin() + static_cast<std::ptrdiff_t>(usado + tam));
      if (!vaciar()) {
        // The batch is queued; this packet joins the queue behind it.
        ep_->enviar(este.data(), este.size(), a);
        bloqueado = true;
        break;
      }
      std::memcpy(bufer_tx_.data(), este.data(), tam);
    }
    if (usado == 0) {
      segmento = tam;
      destino = a;
    }
    usado += tam;
    if ((tam < segmento || !ep_->segmenta()) && !vaciar()) {
      bloqueado = true;
      break;
    }
    if (++paquetes >= max_paquetes) break;
  }
  if (!bloqueado && !vaciar()) bloqueado = true;
  if (bloqueado) ep_->esperar_escritura(self);
  ngtcp2_conn_update_pkt_tx_time(conn_, ts);
  programar();
}

void Conexion::programar() {
  if (terminada_ || cerrando_) return;
  const ngtcp2_tstamp exp = ngtcp2_conn_get_expiry(conn_);
  if (exp == programado_) return;
  programado_ = exp;
  if (exp == SIN_PLAZO) {
    temporizador_.cancel();
    return;
  }
  temporizador_.expires_at(a_tiempo(exp));
  temporizador_.async_wait(
      asio::bind_executor(ep_->strand(), [self = shared_from_this(), exp](error_code ec) {
        if (ec || self->terminada_ || self->cerrando_ || self->programado_ != exp) return;
        self->programado_ = SIN_PLAZO;
        self->al_expirar();
      }));
}

void Conexion::al_expirar() {
  const int rv = ngtcp2_conn_handle_expiry(conn_, ahora());
  if (rv == NGTCP2_ERR_IDLE_CLOSE || rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    terminar(make_error_code(ErrorQuic::Inactiva));
    return;
  }
  if (rv != 0) {
    ngtcp2_connection_close_error cc{};
    ngtcp2_connection_close_error_set_transport_error_liberr(&cc, rv, nullptr, 0);
    enviar_cierre(cc, make_error_code(ErrorQuic::Interno));
    return;
  }
  escribir();
}

void Conexion::enviar_cierre(const ngtcp2_connection_close_error& cc, error_code ec) {
  if (terminada_ || cerrando_) return;
  if (ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) {
    terminar(ec);
    return;
  }
  paquete_cierre_.resize(std::max<std::size_t>(carga_, NGTCP2_MAX_UDP_PAYLOAD_SIZE));
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, paquete_cierre_.data(),
                                                            paquete_cierre_.size(), &cc, ahora());
  if (n <= 0) {
    terminar(ec);
    return;
  }
  paquete_cierre_.resize(static_cast<std::size_t>(n));
  ep_->enviar(paquete_cierre_.data(), paquete_cierre_.size(), a_endpoint(ps.path.remote));
  cerrando_ = true;
  error_ = ec;
  fallar_todo(ec);
  // Stay a little to repeat the close to a peer that keeps sending.
  const auto espera = std::chrono::nanoseconds(3 * ngtcp2_conn_get_pto(conn_));
  temporizador_.expires_after(std::chrono::duration_cast<Reloj::duration>(espera));
  temporizador_.async_wait(asio::bind_executor(ep_->strand(), [self = shared_from_this(), ec](error_code e) {
    if (!e) self->terminar(ec);
  }));
}

void Conexion::terminar(error_code ec) {
  if (terminada_) return;
  auto self = shared_from_this();
  terminada_ = true;
  if (!error_) error_ = ec;
  fallar_todo(error_);
  temporizador_.cancel();
  espera_soltar_.cancel();
  for (const auto& cid : cids_) ep_->quitar_cid(cid);
  for (const auto& cid : cids_iniciales_) ep_->quitar_cid(cid);
  ep_->quitar(self);
}

void Conexion::cerrar_aplicacion(std::uint64_t codigo, std::string_view razon) {
  if (terminada_ || cerrando_) return;
  ngtcp2_connection_close_error cc{};
  ngtcp2_connection_close_error_set_application_error(
      &cc, codigo, reinterpret_cast<const std::uint8_t*>(razon.data()), razon.size());
  enviar_cierre(cc, make_error_code(ErrorQuic::CerradaAqui));
}

void Conexion::soltar() {
  if (terminada_ || cerrando_) return;
  soltada_ = true;
  if (vacia()) return cerrar_aplicacion(0, {});
  espera_soltar_.expires_after(ep_->transporte().espera_al_soltar);
  espera_soltar_.async_wait(asio::bind_executor(ep_->strand(), [self = shared_from_this()](error_code ec) {
    if (!ec) self->cerrar_aplicacion(0, {});
  }));
}

bool Conexion::vacia() const {
  return std::all_of(flujos_.begin(), flujos_.end(), [](const auto& par) {
    const Flujo& f = *par.second;
    return f.error_escritura || (f.base == f.final && (!f.fin_pedido || f.fin_enviado));
  });
}

void Conexion::fallar_todo(error_code ec) {
  esperando_saludo_.completar(ec);
  for (auto& h : esperando_flujo_) h.completar(ec, nullptr);
  esperando_flujo_.clear();
  for (auto& h : abriendo_flujo_) h.completar(ec, nullptr);
  abriendo_flujo_.clear();
  con_datos_.clear();
  for (auto& [id, f] : flujos_) {
    if (!f->error_lectura) f->error_lectura = ec;
    if (!f->error_escritura) f->error_escritura = ec;
    intentar_lectura(*f);  // bytes that came before the end are still read
    intentar_escritura(*f);
  }
  for (auto& f : flujos_nuevos_) {
    f->error_lectura = f->error_escritura = ec;
  }
}

void Conexion::saludo(ManejoSaludo h) {
  if (error_) return h.completar(error_);
  if (saludo_hecho_) return h.completar({});
  if (esperando_saludo_) esperando_saludo_.completar(asio::error::already_started);
  esperando_saludo_ = std::move(h);
}

std::shared_ptr<FlujoQuic> Conexion::manija_flujo(const std::shared_ptr<Flujo>& f) {
  auto m = manija.lock();
  if (!m) return nullptr;
  return std::make_shared<FlujoQuic>(std::move(m), f);
}

void Conexion::flujo(ManejoFlujo h, bool abrir) {
  if (error_) return h.completar(error_, nullptr);
  if (!abrir) {
    esperando_flujo_.push_back(std::move(h));
    entregar_flujos();
    return;
  }
  if (!saludo_hecho_) {
    abriendo_flujo_.push_back(std::move(h));
    return;
  }
  std::int64_t id = -1;
  if (ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr) != 0) {
    return h.completar(make_error_code(ErrorQuic::SinFlujo), nullptr);
  }
  auto f = std::make_shared<Flujo>(id);
  flujos_[id] = f;
  auto m = manija_flujo(f);
  if (!m) return h.completar(asio::error::operation_aborted, nullptr);
  h.completar({}, std::move(m));
}

void Conexion::entregar_flujos() {
  while (!esperando_flujo_.empty() && !flujos_nuevos_.empty()) {
    auto f = flujos_nuevos_.front();
    flujos_nuevos_.pop_front();
    auto m = manija_flujo(f);
    if (!m) return;
    esperando_flujo_.front().completar({}, std::move(m));
    esperando_flujo_.pop_front();
  }
}

void Conexion::despues_saludo() {
  auto pedidos = std::move(abriendo_flujo_);
  abriendo_flujo_.clear();
  for (auto& h : pedidos) flujo(std::move(h), true);
  escribir();
}

void Conexion::leer_flujo(const std::shared_ptr<Flujo>& f, asio::mutable_buffer b, ManejoBytes h) {
  if (f->lectura) return h.completar(asio::error::already_started, 0);
  f->bufer_lectura = b;
  f->lectura = std::move(h);
  intentar_lectura(*f);
  escribir();  // the window may have opened
}

void Conexion::intentar_lectura(Flujo& f) {
  if (!f.lectura) return;
  if (f.bufer_lectura.size() == 0) return f.lectura.completar({}, 0);
  if (f.disponibles() > 0) {
    const std::size_t n = std::min(f.disponibles(), f.bufer_lectura.size());
    std::memcpy(f.bufer_lectura.data(), f.recibido.data() + f.leido, n);
    f.leido += n;
    if (f.leido == f.recibido.size()) {
      f.recibido.clear();
      f.leido = 0;
    } else if (f.leido > f.recibido.size() / 2) {
      f.recibido.erase(f.recibido.begin(), f.recibido.begin() + static_cast<std::ptrdiff_t>(f.leido));
      f.leido = 0;
    }
    // Only bytes the reader took open the window again: a slow reader holds
    // the peer back instead of filling our memory.
    if (!terminada_ && !cerrando_) {
      ngtcp2_conn_extend_max_stream_offset(conn_, f.id, n);
      ngtcp2_conn_extend_max_offset(conn_, n);
    }
    return f.lectura.completar({}, n);
  }
  if (f.fin_recibido) return f.lectura.completar(asio::error::eof, 0);
  if (f.error_lectura) return f.lectura.completar(f.error_lectura, 0);
}

void Conexion::escribir_flujo(const std::shared_ptr<Flujo>& f, asio::const_buffer b, ManejoBytes h) {
  if (f->escritura) return h.completar(asio::error::already_started, 0);
  f->bufer_escritura = b;
  f->escritura = std::move(h);
  intentar_escritura(*f);
  escribir();
}

void Conexion::intentar_escritura(Flujo& f) {
  if (!f.escritura) return;
  if (f.error_escritura) return f.escritura.completar(f.error_escritura, 0);
  if (f.fin_pedido) return f.escritura.completar(asio::error::shut_down, 0);
  if (f.bufer_escritura.size() == 0) return f.escritura.completar({}, 0);
  const std::uint64_t capacidad = ep_->transporte().bufer_envio;
  if (f.en_bufer() >= capacidad) return;  // waits for acknowledgements
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(capacidad - f.en_bufer(), f.bufer_escritura.size()));
  const auto* d = static_cast<const std::uint8_t*>(f.bufer_escritura.data());
  f.trozos.emplace_back(d, d + n);
  f.final += n;
  f.escritura.completar({}, n);
}

void Conexion::cerrar_escritura(const std::shared_ptr<Flujo>& f) {
  f->fin_pedido = true;
  escribir();
}

// --- ngtcp2 callbacks -----------------------------------------------------------

int Conexion::al_recibir_datos(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t,
                               const std::uint8_t* d, std::size_t n, void* ud, void*) {
  Conexion* c = de(ud);
  auto it = c->flujos_.find(id);
  if (it == c->flujos_.end()) {
    // Data for a stream nobody will read: give the window back at once.
    ngtcp2_conn_extend_max_stream_offset(c->conn_, id, n);
    ngtcp2_conn_extend_max_offset(c->conn_, n);
    return 0;
  }
  Flujo& f = *it->second;
  f.recibido.insert(f.recibido.end(), d, d + n);
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) f.fin_recibido = true;
  // The reader gets the whole batch of datagrams at once, not one per packet.
  c->con_datos_.insert(it->second);
  return 0;
}

int Conexion::al_confirmar(ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t n, void* ud, void*) {
  Conexion* c = de(ud);
  auto it = c->flujos_.find(id);
  if (it == c->flujos_.end()) return 0;
  it->second->confirmar(offset + n);
  c->intentar_escritura(*it->second);
  if (c->soltada_ && c->vacia()) {
    // Not from inside the library's call.
    asio::post(c->ep_->strand(), [self = c->shared_from_this()] { self->cerrar_aplicacion(0, {}); });
  }
  return 0;
}

int Conexion::al_abrir_flujo(ngtcp2_conn*, std::int64_t id, void* ud) {
  Conexion* c = de(ud);
  if (!ngtcp2_is_bidi_stream(id)) return 0;
  auto f = std::make_shared<Flujo>(id);
  c->flujos_[id] = f;
  c->flujos_nuevos_.push_back(f);
  c->entregar_flujos();
  return 0;
}

int Conexion::al_cerrar_flujo(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t, void* ud, void*) {
  Conexion* c = de(ud);
  auto it = c->flujos_.find(id);
  if (it == c->flujos_.end()) return 0;
  auto f = it->second;
  c->flujos_.erase(it);
  const error_code reiniciado = make_error_code(ErrorQuic::FlujoReiniciado);
  if (!f->fin_recibido && !f->error_lectura) f->error_lectura = reiniciado;
  if (!f->error_escritura) f->error_escritura = (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET)
                                                    ? reiniciado
                                                    : error_code(asio::error::shut_down);
  c->intentar_lectura(*f);
  c->intentar_escritura(*f);
  return 0;
}

int Conexion::al_reiniciar_flujo(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t, void* ud, void*) {
  Conexion* c = de(ud);
  auto it = c->flujos_.find(id);
  if (it == c->flujos_.end()) return 0;
  it->second->error_lectura = make_error_code(ErrorQuic::FlujoReiniciado);
  c->intentar_lectura(*it->second);
  return 0;
}

int Conexion::al_dejar_de_enviar(ngtcp2_conn*, std::int64_t id, std::uint64_t, void* ud, void*) {
  Conexion* c = de(ud);
  auto it = c->flujos_.find(id);
  if (it == c->flujos_.end()) return 0;
  it->second->error_escritura = make_error_code(ErrorQuic::FlujoReiniciado);
  c->intentar_escritura(*it->second);
  return 0;
}

int Conexion::al_completar_saludo(ngtcp2_conn*, void* ud) {
  Conexion* c = de(ud);
  c->saludo_hecho_ = true;
  c->esperando_saludo_.completar({});
  // Streams open outside the library's call.
  asio::post(c->ep_->strand(), [self = c->shared_from_this()] {
    if (!self->terminada_ && !self->cerrando_) self->despues_saludo();
  });
  return 0;
}

int Conexion::al_pedir_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t largo, void* ud) {
  Conexion* c = de(ud);
  cid->datalen = largo;
  aleatorio(cid->data, largo);
  aleatorio(token, NGTCP2_STATELESS_RESET_TOKENLEN);
  const std::string clave = clave_cid(cid->data, cid->datalen);
  c->cids_.insert(clave);
  c->ep_->registrar_cid(clave, c->shared_from_this());
  return 0;
}

int Conexion::al_quitar_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* ud) {
  Conexion* c = de(ud);
  const std::string clave = clave_cid(cid->data, cid->datalen);
  c->cids_.erase(clave);
  c->ep_->quitar_cid(clave);
  return 0;
}

}  // namespace detalle

// --- handles --------------------------------------------------------------------

tl::expected<std::shared_ptr<EndpointQuic>, error_code> EndpointQuic::crear(udp::socket socket,
                                                                          std::shared_ptr<const ConfigTls> servidor,
                                                                          TransporteQuic transporte) {
  error_code ec;
  const udp::endpoint local = socket.local_endpoint(ec);
  if (!ec) socket.non_blocking(true, ec);
  if (ec) return tl::unexpected(ec);
  auto impl = std::make_shared<detalle::Endpoint>(std::move(socket), local, std::move(servidor), transporte);
  auto manija = std::make_shared<EndpointQuic>(Privado{}, impl, local);
  impl->manija = manija;
  asio::post(impl->strand(), [impl] { impl->arrancar(); });
  return manija;
}

EndpointQuic::EndpointQuic(Privado, std::shared_ptr<detalle::Endpoint> impl, udp::endpoint local)
    : impl_(std::move(impl)), local_(local) {}

EndpointQuic::~EndpointQuic() {
  asio::post(impl_->strand(), [impl = impl_] { impl->cerrar(); });
}

asio::any_io_executor EndpointQuic::get_executor() const { return impl_->ejecutor(); }

std::shared_ptr<ConexionQuic> EndpointQuic::conectar(const udp::endpoint& remoto,
                                                     std::shared_ptr<const ConfigTls> cliente) {
  if (!cliente || cliente->servidor || remoto.protocol() != local_.protocol() || remoto.port() == 0) return nullptr;
  // Built here, before any other thread can see it; everything after runs
  // on the endpoint's strand.
  auto c = std::make_shared<detalle::Conexion>(impl_, remoto, std::move(cliente));
  if (c->iniciar_cliente() != 0) return nullptr;
  auto m = std::make_shared<ConexionQuic>(shared_from_this(), c, remoto);
  c->manija = m;
  asio::post(impl_->strand(), [impl = impl_, c] { impl->nueva_saliente(c); });
  return m;
}

void EndpointQuic::iniciar_aceptar(ManejoConexion h) {
  asio::post(impl_->strand(), [impl = impl_, h = std::move(h)]() mutable { impl->aceptar(std::move(h)); });
}

void EndpointQuic::dejar_de_aceptar() {
  asio::post(impl_->strand(), [impl = impl_] { impl->dejar_de_aceptar(); });
}

ConexionQuic::ConexionQuic(std::shared_ptr<EndpointQuic> endpoint, std::shared_ptr<detalle::Conexion> impl,
                           udp::endpoint remoto)
    : endpoint_(std::move(endpoint)), impl_(std::move(impl)), remoto_(remoto) {}

ConexionQuic::~ConexionQuic() {
  asio::post(get_executor(), [impl = impl_] { impl->soltar(); });
}

void ConexionQuic::iniciar_saludo(ManejoSaludo h) {
  asio::post(get_executor(), [impl = impl_, h = std::move(h)]() mutable { impl->saludo(std::move(h)); });
}

void ConexionQuic::iniciar_flujo(ManejoFlujo h, bool abrir) {
  asio::post(get_executor(),
             [impl = impl_, h = std::move(h), abrir]() mutable { impl->flujo(std::move(h), abrir); });
}

void ConexionQuic::cerrar(std::uint64_t codigo, std::string razon) {
  asio::post(get_executor(),
             [impl = impl_, codigo, razon = std::move(razon)] { impl->cerrar_aplicacion(codigo, razon); });
}

std::optional<CierreQuic> ConexionQuic::cierre_par() const { return impl_->cierre_par(); }

FlujoQuic::FlujoQuic(std::shared_ptr<ConexionQuic> conexion, std::shared_ptr<detalle::Flujo> impl)
    : conexion_(std::move(conexion)), impl_(std::move(impl)) {}

std::int64_t FlujoQuic::id() const { return impl_->id; }

void FlujoQuic::iniciar_lectura(asio::mutable_buffer b, ManejoBytes h) {
  asio::post(conexion_->get_executor(), [c = conexion_->impl_, f = impl_, b, h = std::move(h)]() mutable {
    c->leer_flujo(f, b, std::move(h));
  });
}

void FlujoQuic::iniciar_escritura(asio::const_buffer b, ManejoBytes h) {
  asio::post(conexion_->get_executor(), [c = conexion_->impl_, f = impl_, b, h = std::move(h)]() mutable {
    c->escribir_flujo(f, b, std::move(h));
  });
}

void FlujoQuic::cerrar_escritura() {
  asio::post(conexion_->get_executor(), [c = conexion_->impl_, f = impl_] { c->cerrar_escritura(f); });
}

}  // namespace encuentro::directa
