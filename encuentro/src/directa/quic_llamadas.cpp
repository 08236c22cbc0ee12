// The ngtcp2 callbacks of a connection: thin, each hands over to the
// connection's state; anything that may reenter the library is posted.
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <ngtcp2/ngtcp2_crypto.h>

#include "directa/quic_conexion.hpp"
#include "directa/quic_endpoint.hpp"

namespace encuentro::directa::detalle {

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

}  // namespace encuentro::directa::detalle
