/*
 * Declares the connection object that sits between the endpoint, which calls it with packets, and
 * the stream handles, which call it with reads and writes. ngtcp2 calls back into the static al_*
 * functions, which find the object again through their user data. Work is meant to run on the
 * endpoint's strand, where the timers are bound too; only the peer's close reason has a lock of
 * its own. The state moves one way, from open through cerrando_ to terminada_, and may skip the
 * middle stage.
 */
#pragma once
// One QUIC connection: the ngtcp2 state and its TLS session, packets in and
// out through the endpoint, its timers, and its streams.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>

#include "directa/quic.hpp"
#include "directa/quic_comun.hpp"
#include "directa/quic_flujo.hpp"
#include "directa/tls.hpp"

namespace encuentro::directa::detalle {

// The value ngtcp2 returns as expiry when it has no deadline; programar cancels the timer on it.
constexpr std::uint64_t SIN_PLAZO = UINT64_MAX;

class Endpoint;

// Must be owned by a shared_ptr before escribir or terminar runs, since both call
// shared_from_this. The endpoint holds the connection and the connection holds the endpoint, so
// the two keep each other alive until the connection is removed from the endpoint.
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
  // With abrir true the request opens a stream of ours; requests that came before the handshake
  // ended are passed in again by despues_saludo.
  void flujo(ManejoFlujo h, bool abrir);
  void leer_flujo(const std::shared_ptr<Flujo>& f, asio::mutable_buffer b, ManejoBytes h);
  void escribir_flujo(const std::shared_ptr<Flujo>& f, asio::const_buffer b, ManejoBytes h);
  void cerrar_escritura(const std::shared_ptr<Flujo>& f);
  void abandonar_flujo(const std::shared_ptr<Flujo>& f);

  bool saludo_hecho() const { return saludo_hecho_; }
  bool soltada() const { return soltada_; }
  const udp::endpoint& remoto() const { return remoto_; }
  bool terminada() const { return terminada_; }
  // Returns a copy under the lock, so it can be called while the strand is in leer. Empty unless
  // the peer closed the connection.
  std::optional<CierreQuic> cierre_par() const {
    std::lock_guard l(mutex_cierre_);
    return cierre_par_;
  }
  // Weak, so that the connection does not keep its public handle alive.
  std::weak_ptr<ConexionQuic> manija;

 private:
  static ngtcp2_callbacks llamadas(bool servidor);
  // Reads conn_ at the moment of the call, through the pointer to this that abrir_tls stored in
  // enlace_.
  static ngtcp2_conn* conn_de(ngtcp2_crypto_conn_ref* ref) { return static_cast<Conexion*>(ref->user_data)->conn_; }
  static Conexion* de(void* user_data) { return static_cast<Conexion*>(user_data); }

  // These run inside an ngtcp2 call on the same connection, where reading or writing packets again
  // is not allowed. Work that needs that has to wait, as con_datos_ does until the next escribir.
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
  // Deadline the timer is armed for, or SIN_PLAZO when no wait counts; handlers compare against it
  // to detect that they are stale.
  ngtcp2_tstamp programado_ = SIN_PLAZO;
  // Kept apart from cids_ because the endpoint registers these itself once the start succeeds.
  // terminar removes both groups.
  std::vector<std::string> cids_iniciales_;
  std::set<std::string> cids_;

  bool servidor_ = false;
  bool saludo_hecho_ = false;
  bool cerrando_ = false;
  bool terminada_ = false;
  // First reason the connection ended; once set, it is not replaced.
  error_code error_;
  std::vector<std::uint8_t> paquete_cierre_;
  udp::endpoint destino_cierre_;  // the path the close went on
  // Time of the last close sent, first or repeated; together with pto_cierre_ it spaces the
  // repeats.
  ngtcp2_tstamp cierre_enviado_ = 0;
  ngtcp2_duration pto_cierre_ = 0;
  int repeticiones_cierre_ = 0;
  std::size_t carga_ = NGTCP2_MAX_UDP_PAYLOAD_SIZE;  // largest packet we send
  std::vector<std::uint8_t> bufer_tx_;  // room for one batch of packets

  std::map<std::int64_t, std::shared_ptr<Flujo>> flujos_;
  std::deque<std::shared_ptr<Flujo>> flujos_nuevos_;  // opened by the peer, not yet taken
  std::set<std::shared_ptr<Flujo>> con_datos_;        // received since the reader last looked
  ManejoSaludo esperando_saludo_;
  std::deque<ManejoFlujo> esperando_flujo_;  // accept requests
  std::deque<ManejoFlujo> abriendo_flujo_;   // open requests before the handshake ended

  // Mutable so that the const getter can lock it.
  mutable std::mutex mutex_cierre_;
  std::optional<CierreQuic> cierre_par_;
};

}  // namespace encuentro::directa::detalle
