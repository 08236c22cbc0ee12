/*
 * Owns the traffic of one UDP socket shared by many connections. Readiness of the socket leads to
 * leer_datagramas, which splits coalesced reads and passes each datagram to procesar; that finds
 * the connection by its id or, on a server, creates one. Outgoing batches go through enviar, and
 * once the socket is full they wait in cola_ until vaciar_cola has sent them and wakes the
 * connections in esperan_. Closing may be delayed by released connections that are still sending.
 * Handlers run on strand_, so this state has no locks.
 */
#include "directa/quic_endpoint.hpp"

#include <algorithm>
#include <cerrno>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include "directa/quic_conexion.hpp"

namespace encuentro::directa::detalle {

namespace {

// Counts system calls, so a round may handle more datagrams than this when the kernel coalesces
// them.
constexpr std::size_t DATAGRAMAS_POR_RONDA = 64;  // then the other strands get a turn
// Each entry may be a whole batch: 1024 entries of 65000 bytes are about 66 MB at worst.
constexpr std::size_t MAX_COLA_BLOQUEADA = 1024;  // sends kept while the socket is full

}  // namespace

void Endpoint::arrancar() {
  // Several datagrams per system call each way, where the kernel can.
  int uno = 1;
  gro_ = ::setsockopt(socket_.native_handle(), IPPROTO_UDP, UDP_GRO, &uno, sizeof uno) == 0;
  const int bufer = transporte().bufer_socket;
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUF, &bufer, sizeof bufer);
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_SNDBUF, &bufer, sizeof bufer);
  esperar_lectura();
}

// Waits only for readiness and leaves the reading to recvmsg. Each round arms the next wait when
// it is done, so two rounds never overlap.
void Endpoint::esperar_lectura() {
  if (cerrado_) return;
  socket_.async_wait(udp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](error_code ec) {
                       if (ec || self->cerrado_) return;
                       self->leer_datagramas();
                       self->esperar_lectura();
                     }));
}

// Connections are collected while reading and written to once at the end, so one round of packets
// can be acknowledged together and not one by one. The shared pointers in tocadas also keep alive
// a connection that ended while reading.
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
    // The last piece may be short: 3100 bytes with a segment of 1200 give 1200, 1200 and 700.
    for (std::size_t inicio = 0; inicio < static_cast<std::size_t>(n) && !cerrado_; inicio += segmento) {
      procesar(bufer_rx_.data() + inicio, std::min(segmento, static_cast<std::size_t>(n) - inicio), remitente, tocadas);
    }
  }
  for (auto& c : tocadas) c->escribir();
}

// Known ids come first, so packets of existing connections get through even when the endpoint
// accepts no new ones. Only what is left may start a connection, and only on a server.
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
  // The top bit marks a long header, the only form a first packet can have: 0xC3 passes, 0x43 does
  // not. A short header with an unknown id belongs to no connection here.
  if (!servidor_ || !aceptando_ || (d[0] & 0x80) == 0) return;
  ngtcp2_pkt_hd hd{};
  if (ngtcp2_accept(&hd, d, n) != 0) return;
  // Over either limit the packet is dropped silently; a client that retransmits gets another
  // chance once there is room.
  if (conexiones_.size() >= transporte_.max_conexiones || saludos_en_curso() >= transporte_.max_saludos) return;
  auto c = std::make_shared<Conexion>(shared_from_this(), de, servidor_);
  if (c->iniciar_servidor(hd) != 0) return;
  conexiones_.insert(c);
  // The ids are registered before leer, because leer may end the connection and terminar removes
  // them again. Registered afterwards, they would lead to a dead connection.
  for (const auto& cid : c->cids_iniciales()) registrar_cid(cid, c);
  sin_aceptar_.push_back(c);
  c->leer(d, n, de);
  tocadas.push_back(c);
  // Hands the connection over without waiting for the handshake; its user can wait for that with
  // saludo.
  entregar_aceptadas();
}

std::size_t Endpoint::saludos_en_curso() const {
  return static_cast<std::size_t>(std::count_if(conexiones_.begin(), conexiones_.end(), [](const auto& c) {
    return !c->saludo_hecho() && !c->terminada();
  }));
}

// Sends n bytes as datagrams of segmento bytes, the last one possibly shorter. Returns 0 when the
// caller is done with them, even if they were lost, and an errno value only when the socket is
// full.
int Endpoint::mandar(const std::uint8_t* d, std::size_t n, std::size_t segmento, const udp::endpoint& a) {
  if (segmento < n && !gso_) {
    // No segmentation offload: one datagram at a time.
    for (std::size_t i = 0; i < n; i += segmento) {
      // Each piece is its own segment, so the inner call takes the plain path and does not come
      // back to this loop.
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
    // Cannot repeat without end: with gso_ false the call goes through the loop above.
    return mandar(d, n, segmento, a);
  }
  return 0;  // other errors lose the datagrams; QUIC's recovery copes
}

// Returns false when the caller should stop and wait for the socket. The bytes are then copied to
// the queue, or dropped if it is full. While the queue has entries new sends go behind them, which
// keeps the order. A closed endpoint answers true, as there is nothing to wait for.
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

// The flag allows one pending wait at a time; the handler clears it before anything else so that
// vaciar_cola can arm the next.
void Endpoint::armar_escritura() {
  if (esperando_escritura_ || cerrado_) return;
  esperando_escritura_ = true;
  socket_.async_wait(udp::socket::wait_write, asio::bind_executor(strand_, [self = shared_from_this()](error_code ec) {
                       self->esperando_escritura_ = false;
                       if (ec || self->cerrado_) return;
                       self->vaciar_cola();
                     }));
}

// An entry leaves the queue only after mandar took it, so a full socket retries the same one
// later.
void Endpoint::vaciar_cola() {
  while (!cola_.empty()) {
    const Envio& e = cola_.front();
    if (mandar(e.datos.data(), e.datos.size(), e.segmento, e.destino) != 0) {
      armar_escritura();
      return;
    }
    cola_.pop_front();
  }
  // Moved out first because escribir may put the connection back into esperan_ if the socket fills
  // again.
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
  // The ids must be known before the first packet leaves, or the answer would find no connection.
  for (const auto& cid : c->cids_iniciales()) registrar_cid(cid, c);
  c->escribir();
}

// Holds one request at a time; a newer one completes the older with already_started. A connection
// that is already queued is delivered at once.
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
    // A connection may have ended while it waited to be accepted; it is skipped and the request
    // goes to the next.
    if (c->terminada()) continue;
    auto ep = manija.lock();
    if (!ep) return;
    auto m = std::make_shared<ConexionQuic>(ep, c, c->remoto());
    c->manija = m;
    esperando_.completar({}, std::move(m));
  }
}

// Each connection still in use gets its close packet and is then ended without the usual wait for
// repeats. Released ones are left to finish; meanwhile cierre_pendiente_ turns away new outgoing
// connections, and aceptando_ turns away incoming ones.
void Endpoint::cerrar() {
  if (cerrado_ || cierre_pendiente_) return;
  aceptando_ = false;
  esperando_.completar(asio::error::operation_aborted, nullptr);
  // A connection whose handles are gone may still be delivering its last
  // bytes; the socket stays open for it until it ends.
  auto todas = conexiones_;
  // Walks a copy because terminar changes the endpoint's own records through quitar.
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

// cerrado_ is set first, so handlers that still run see it and return. Closing the socket cancels
// the pending waits, which releases the references to the endpoint they hold.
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

}  // namespace encuentro::directa::detalle
