/*
 * Drives one QUIC connection on the endpoint's strand. A client or server start builds the ngtcp2
 * state first and the TLS session on top of it. After that the endpoint hands packets to leer and
 * then calls escribir, which wakes readers, packs stream data into batches and re-arms the one
 * protocol timer through programar. When that timer fires, al_expirar ends in escribir again.
 * Closing has two stages: enviar_cierre sets cerrando_ and keeps the close packet for repeats, and
 * terminar sets terminada_ and takes the connection out of the endpoint.
 */
#include "directa/quic_conexion.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <ngtcp2/ngtcp2_crypto.h>

#include "directa/quic_endpoint.hpp"

namespace encuentro::directa::detalle {

namespace {

// Upper bound on one escribir pass. The congestion controller's quantum usually sets a lower one:
// a quantum of 12000 with 1200-byte packets gives 10, and a quantum smaller than one packet still
// gives 1.
constexpr std::size_t MAX_PAQUETES_SEGUIDOS = 64;
constexpr std::size_t MAX_LOTE = 65000;  // bytes of one segmented send (below the IP limit)
// Repeats of our CONNECTION_CLOSE, one per probe period at most: the closing
// period lasts three.
constexpr int MAX_REPETICIONES_CIERRE = 3;

}  // namespace

Conexion::Conexion(std::shared_ptr<Endpoint> ep, udp::endpoint remoto, std::shared_ptr<const ConfigTls> tls)
    : ep_(std::move(ep)), remoto_(remoto), tls_config_(std::move(tls)), temporizador_(ep_->strand()), espera_soltar_(ep_->strand()) {}

// conn_ goes first because it holds tls_ as its native handle. Either may be null when a start
// failed halfway.
Conexion::~Conexion() {
  if (conn_) ngtcp2_conn_del(conn_);
  if (tls_) gnutls_deinit(tls_);
}

// Shared by both roles. The initial_* values are the windows and stream counts announced to the
// peer, while max_window and max_stream_window limit how far ngtcp2 may grow those windows later.
// initial_ts must come from the same clock as the later calls to ahora(), since ngtcp2 compares
// them.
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

// Needs conn_ to exist already. The session reaches this object through enlace_, so the connection
// must stay at one address while tls_ lives. On failure conn_ is left for the destructor.
int Conexion::abrir_tls() {
  enlace_.ref.get_conn = conn_de;
  enlace_.ref.user_data = this;
  auto s = abrir_sesion_tls(*tls_config_, &enlace_);
  if (!s) return -1;
  tls_ = *s;
  ngtcp2_conn_set_tls_native_handle(conn_, tls_);
  ngtcp2_conn_set_keep_alive_timeout(conn_, a_ngtcp2(ep_->transporte().latido));
  // From here on carga_ is the limit ngtcp2 gives for this connection; escribir sizes its packets
  // and its batch arithmetic by it.
  carga_ = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
  bufer_tx_.resize(MAX_LOTE);
  return 0;
}

// The client invents both ids. dcid only serves until the server answers with an id of its own;
// scid is what the server will address us by, so it alone becomes a lookup key in the endpoint.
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
    // Keeps the destructor from deleting a connection that was never made.
    conn_ = nullptr;
    return -1;
  }
  cids_iniciales_ = {clave_cid(scid.data, scid.datalen)};
  return abrir_tls();
}

// hd is the header of the client's first packet: its source id becomes our destination, and its
// version is the one we speak.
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
  // The client checks this parameter against the id it first used and fails the handshake if they
  // differ.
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

// Feeds one datagram to ngtcp2 and turns its result into a state change. It sends no
// acknowledgements itself: the caller must call escribir afterwards. The sender's address goes
// into the path, so ngtcp2 can notice that the peer has moved.
void Conexion::leer(const std::uint8_t* datos, std::size_t n, const udp::endpoint& remitente) {
  if (terminada_) return;
  if (cerrando_) {
    // The peer did not see our CONNECTION_CLOSE yet. It goes again only on
    // the path it went on, and rarely: anyone can send packets with this
    // connection's id, and a reply to each would make us a reflector.
    const ngtcp2_tstamp t = ahora();
    if (paquete_cierre_.empty() || remitente != destino_cierre_ || repeticiones_cierre_ >= MAX_REPETICIONES_CIERRE ||
        t - cierre_enviado_ < pto_cierre_) {
      return;
    }
    ++repeticiones_cierre_;
    cierre_enviado_ = t;
    ep_->enviar(paquete_cierre_.data(), paquete_cierre_.size(), remitente);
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
  // The peer has closed. A draining connection must not send any more, so this ends at once
  // without a close of our own. The reason is copied into a string because it points into memory
  // of conn_.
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
  // ngtcp2 asks here for the connection to go without a CONNECTION_CLOSE, hence terminar and not
  // enviar_cierre.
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

// Sends what the congestion window and the socket allow, starting with the readers whose streams
// got data. Calling it with nothing to send is harmless, and it has to run after each event that
// may change what ngtcp2 wants to send or when, because programar is reached from here.
void Conexion::escribir() {
  if (!con_datos_.empty()) {
    // Moved out first, so that a stream added to con_datos_ during the loop does not disturb the
    // iteration.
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
  // Returns false when the socket is full. usado goes back to zero even then, since the endpoint
  // has dealt with those bytes and the buffer can be reused.
  auto vaciar = [&] {
    if (usado == 0) return true;
    const bool salio = ep_->enviar(bufer_tx_.data(), usado, segmento, destino);
    usado = 0;
    return salio;
  };
  // The mark lasts for one pass only: it makes siguiente_flujo's choice move on after ngtcp2
  // refuses a stream, and flow control may have opened since the last pass.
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
    // Leaves room for a full packet before ngtcp2 writes. With carga_ at 1200, 54 packets make
    // 64800 bytes; a 55th would need 66000, more than the 65000 of the buffer, so the batch goes
    // out first.
    if (usado + max_carga > bufer_tx_.size() && !vaciar()) {
      bloqueado = true;
      break;
    }
    const ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, bufer_tx_.data() + usado, max_carga,
                                                     &del_flujo, flags, id, vecs.data(), nvecs, ts);
    // Must come before the test of n: with NGTCP2_ERR_WRITE_MORE n is negative although ngtcp2 has
    // taken stream bytes. The end counts as sent only when the last byte was taken. With escrito
    // 1000 and final 5000, offering 4000 bytes of which 1100 fit gives escrito 2100, and the end
    // is offered again later.
    if (f && del_flujo >= 0) {
      f->escrito += static_cast<std::uint64_t>(del_flujo);
      if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && f->escrito == f->final) f->fin_enviado = true;
    }
    if (n < 0) {
      // The packet still has room. usado has not moved, so the next call goes on filling the same
      // packet at the same place, with another stream or, when none is left, with id -1 to finish
      // it.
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
    // A batch holds packets of one size with at most a shorter last one. After 1200 and 1200, a
    // packet of 700 joins and closes the batch at 3100 bytes, but one of 1400 has to start a new
    // batch.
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
  // Tells ngtcp2 when this burst left, which sets the pacing of the next one. It comes before
  // programar because the expiry read there depends on it.
  ngtcp2_conn_update_pkt_tx_time(conn_, ts);
  programar();
}

// Keeps one wait for ngtcp2's next deadline and leaves the timer alone when the deadline has not
// changed.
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
        // A wait that had already fired cannot be cancelled, so its handler may still run after a
        // newer deadline was set; comparing exp drops it. programado_ is cleared before
        // al_expirar, or a new deadline equal to the old one would not be armed.
        if (ec || self->terminada_ || self->cerrando_ || self->programado_ != exp) return;
        self->programado_ = SIN_PLAZO;
        self->al_expirar();
      }));
}

void Conexion::al_expirar() {
  const int rv = ngtcp2_conn_handle_expiry(conn_, ahora());
  // The peer has been silent too long to be worth a close packet, so the connection ends directly.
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

// Writes the close, fails all waiting operations at once and stays registered for three probe
// timeouts. With a timeout of 100 ms that is 300 ms, in which leer may repeat the packet. If no
// close can be written, it goes straight to terminar.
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
  destino_cierre_ = a_endpoint(ps.path.remote);
  cierre_enviado_ = ahora();
  pto_cierre_ = ngtcp2_conn_get_pto(conn_);
  ep_->enviar(paquete_cierre_.data(), paquete_cierre_.size(), destino_cierre_);
  cerrando_ = true;
  error_ = ec;
  fallar_todo(ec);
  // Stay a little to repeat the close to a peer that keeps sending.
  const auto espera = std::chrono::nanoseconds(3 * pto_cierre_);
  temporizador_.expires_after(std::chrono::duration_cast<Reloj::duration>(espera));
  temporizador_.async_wait(asio::bind_executor(ep_->strand(), [self = shared_from_this(), ec](error_code e) {
    if (!e) self->terminar(ec);
  }));
}

// Final and idempotent. self keeps the object alive while the endpoint drops its references. The
// first error wins: when the endpoint closes, enviar_cierre has stored CerradaAqui, and the
// operation_aborted passed here afterwards does not replace it.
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

// Closes now if the streams have nothing left to deliver; otherwise espera_soltar_ limits how long
// the rest may take.
void Conexion::soltar() {
  if (terminada_ || cerrando_) return;
  soltada_ = true;
  if (vacia()) return cerrar_aplicacion(0, {});
  espera_soltar_.expires_after(ep_->transporte().espera_al_soltar);
  espera_soltar_.async_wait(asio::bind_executor(ep_->strand(), [self = shared_from_this()](error_code ec) {
    if (!ec) self->cerrar_aplicacion(0, {});
  }));
}

// A stream that can no longer write counts as done. Otherwise base must have reached final and a
// requested end must have been sent: base 300 with final 500 keeps the connection open. With no
// streams the answer is true.
bool Conexion::vacia() const {
  return std::all_of(flujos_.begin(), flujos_.end(), [](const auto& par) {
    const Flujo& f = *par.second;
    return f.error_escritura || (f.base == f.final && (!f.fin_pedido || f.fin_enviado));
  });
}

// Runs on the close and again in terminar, so streams keep the first error they got.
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

// error_ is tested first, so a connection that completed its handshake and then closed reports the
// error. Only one waiter is kept: a second call completes the first with already_started.
void Conexion::saludo(ManejoSaludo h) {
  if (error_) return h.completar(error_);
  if (saludo_hecho_) return h.completar({});
  if (esperando_saludo_) esperando_saludo_.completar(asio::error::already_started);
  esperando_saludo_ = std::move(h);
}

// Opens the streams asked for during the handshake, in order. The queue is emptied first because
// flujo gets each request afresh.
void Conexion::despues_saludo() {
  auto pedidos = std::move(abriendo_flujo_);
  abriendo_flujo_.clear();
  for (auto& h : pedidos) flujo(std::move(h), true);
  escribir();
}

}  // namespace encuentro::directa::detalle
