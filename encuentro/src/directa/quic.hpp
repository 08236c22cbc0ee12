#pragma once
// The QUIC endpoint of the direct path, on one UDP socket: connections to
// and from peers, each carrying byte streams with back-pressure both ways.
// Nothing above this file sees a datagram, and nothing in it knows what a
// session is. All its state lives on one strand, so any thread of the
// network run time may call it.
//
// Ownership: handles keep what they need alive. A stream keeps its
// connection, a connection keeps its endpoint. Dropping the last handle of a
// connection closes it; dropping the endpoint's last handle closes the
// socket and every connection nobody holds.
//
// Behind these handles: quic_endpoint (the UDP socket, batching, the send
// queue), quic_conexion with quic_llamadas (one connection and its ngtcp2
// callbacks), quic_flujo (stream buffers and the calls waiting on them).
#include <utility>  // Boost 1.74's awaitable needs std::exchange declared first

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>
#include <tl/expected.hpp>

#include "directa/pendiente.hpp"
#include "directa/tls.hpp"
#include "puente/directa.hpp"

namespace encuentro::directa {

inline constexpr std::uint64_t MIB = 1024 * 1024;

// The transport settings both sides use. The library's own defaults leave
// flow-control windows and stream counts at zero; these are sized so one
// stream can keep a long, fast path full (100 Mbit/s at 300 ms is ~3.6 MiB
// in flight), growing by auto-tuning up to the maxima.
struct TransporteQuic {
  std::chrono::milliseconds inactividad{30000};
  std::chrono::milliseconds rtt_inicial{100};
  std::chrono::milliseconds latido{5000};
  std::uint64_t flujos_bidi = 1;  // streams the peer may open
  std::uint64_t flujos_uni = 0;
  std::uint64_t ventana_flujo = 4 * MIB;
  std::uint64_t ventana_flujo_max = 16 * MIB;
  std::uint64_t ventana_conexion = 8 * MIB;
  std::uint64_t ventana_conexion_max = 32 * MIB;
  std::size_t bufer_envio = 4 * MIB;  // bytes one stream holds until acknowledged
  // The UDP socket's kernel buffers each way. A whole congestion window can
  // arrive in one burst of segmented sends; the system's default receive
  // buffer (about 200 KiB) drops part of it, and each drop halves the
  // window. The system caps this at its own maximum.
  int bufer_socket = static_cast<int>(4 * MIB);
  std::size_t max_saludos = 8;         // handshakes a server runs at once
  // Connections an endpoint holds at once, finished handshakes and closing
  // ones included: a peer that completes handshakes and then says nothing
  // would otherwise pile them up for as long as the caller waits on each.
  // The viewer tries each of at most 16 host addresses once, so a real one
  // fits.
  std::size_t max_conexiones = 16;
  // A connection whose last handle goes first delivers what its streams
  // still hold (a session's last message, say), for at most this long.
  std::chrono::milliseconds espera_al_soltar{3000};
};

enum class ErrorQuic {
  CerradaPorPar = 1,  // CONNECTION_CLOSE from the peer; see ConexionQuic::cierre_par
  CerradaAqui,        // closed by this side
  Inactiva,           // idle or handshake time-out
  Tls,                // the TLS handshake failed (certificate not the pinned one...)
  FlujoReiniciado,    // the peer reset or stopped the stream
  SinFlujo,           // the peer allows no stream
  Interno,
};
const boost::system::error_category& categoria_quic();
boost::system::error_code make_error_code(ErrorQuic e);

struct CierreQuic {
  bool de_aplicacion = false;
  std::uint64_t codigo = 0;
  std::string razon;
  bool operator==(const CierreQuic&) const = default;
};

namespace detalle {
class Endpoint;
class Conexion;
struct Flujo;
}  // namespace detalle

class ConexionQuic;
class FlujoQuic;

using ManejoConexion = Pendiente<boost::system::error_code, std::shared_ptr<ConexionQuic>>;
using ManejoFlujo = Pendiente<boost::system::error_code, std::shared_ptr<FlujoQuic>>;
using ManejoSaludo = Pendiente<boost::system::error_code>;
using ManejoBytes = Pendiente<boost::system::error_code, std::size_t>;

class EndpointQuic : public std::enable_shared_from_this<EndpointQuic> {
 public:
  // Takes over a bound UDP socket. With `servidor`, peers may connect.
  static tl::expected<std::shared_ptr<EndpointQuic>, boost::system::error_code> crear(
      boost::asio::ip::udp::socket socket, std::shared_ptr<const ConfigTls> servidor, TransporteQuic transporte = {});
  ~EndpointQuic();
  EndpointQuic(const EndpointQuic&) = delete;
  EndpointQuic& operator=(const EndpointQuic&) = delete;

  boost::asio::any_io_executor get_executor() const;
  boost::asio::ip::udp::endpoint local() const { return local_; }

  // Starts a connection attempt; nothing when none can even start (an IPv6
  // address on this IPv4 socket, say). Await its handshake with async_saludo.
  std::shared_ptr<ConexionQuic> conectar(const boost::asio::ip::udp::endpoint& remoto,
                                         std::shared_ptr<const ConfigTls> cliente);

  // The next incoming connection, as soon as its first packet arrived.
  template <class Token>
  auto async_aceptar(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::shared_ptr<ConexionQuic>)>(
        [this](auto h) { iniciar_aceptar(ManejoConexion(std::move(h), get_executor())); }, token);
  }
  // Accepting ends; pending accepts fail.
  void dejar_de_aceptar();

 private:
  struct Privado {};

 public:
  EndpointQuic(Privado, std::shared_ptr<detalle::Endpoint> impl, boost::asio::ip::udp::endpoint local);

 private:
  void iniciar_aceptar(ManejoConexion h);
  std::shared_ptr<detalle::Endpoint> impl_;
  boost::asio::ip::udp::endpoint local_;
};

class ConexionQuic : public std::enable_shared_from_this<ConexionQuic> {
 public:
  ConexionQuic(std::shared_ptr<EndpointQuic> endpoint, std::shared_ptr<detalle::Conexion> impl,
               boost::asio::ip::udp::endpoint remoto);
  ~ConexionQuic();
  ConexionQuic(const ConexionQuic&) = delete;
  ConexionQuic& operator=(const ConexionQuic&) = delete;

  boost::asio::any_io_executor get_executor() const { return endpoint_->get_executor(); }
  boost::asio::ip::udp::endpoint remoto() const { return remoto_; }

  template <class Token>
  auto async_saludo(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this](auto h) { iniciar_saludo(ManejoSaludo(std::move(h), get_executor())); }, token);
  }
  // Opens a bidirectional stream once the handshake is done.
  template <class Token>
  auto async_abrir_flujo(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::shared_ptr<FlujoQuic>)>(
        [this](auto h) { iniciar_flujo(ManejoFlujo(std::move(h), get_executor()), true); }, token);
  }
  // The next bidirectional stream the peer opens.
  template <class Token>
  auto async_aceptar_flujo(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::shared_ptr<FlujoQuic>)>(
        [this](auto h) { iniciar_flujo(ManejoFlujo(std::move(h), get_executor()), false); }, token);
  }

  // Sends CONNECTION_CLOSE with this application error; pending work fails.
  void cerrar(std::uint64_t codigo, std::string razon);
  // What the peer's CONNECTION_CLOSE said, once it came.
  std::optional<CierreQuic> cierre_par() const;

 private:
  friend class FlujoQuic;
  void iniciar_saludo(ManejoSaludo h);
  void iniciar_flujo(ManejoFlujo h, bool abrir);
  std::shared_ptr<EndpointQuic> endpoint_;
  std::shared_ptr<detalle::Conexion> impl_;
  boost::asio::ip::udp::endpoint remoto_;
};

// One bidirectional stream; an Asio AsyncReadStream and AsyncWriteStream,
// so boost::asio::async_read/async_write work on it. A write completes once
// its bytes are in the stream's send buffer (which holds them until the peer
// acknowledges them); it waits while that buffer is full. A read completes
// with at least one byte, or boost::asio::error::eof at the stream's end.
// It is also both halves of the relay bridge's direct stream.
class FlujoQuic final : public EscrituraDirecta,
                        public LecturaDirecta,
                        public std::enable_shared_from_this<FlujoQuic> {
 public:
  using executor_type = boost::asio::any_io_executor;

  FlujoQuic(std::shared_ptr<ConexionQuic> conexion, std::shared_ptr<detalle::Flujo> impl);
  executor_type get_executor() const { return conexion_->get_executor(); }
  std::int64_t id() const;

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    boost::asio::mutable_buffer b = primero(buffers);
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this, b](auto h) { iniciar_lectura(b, ManejoBytes(std::move(h), get_executor())); }, token);
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    boost::asio::const_buffer b = primero(buffers);
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this, b](auto h) { iniciar_escritura(b, ManejoBytes(std::move(h), get_executor())); }, token);
  }
  // The stream's end goes out after every byte written before.
  void cerrar_escritura();

  // The bridge's halves; each call keeps the stream until it completes.
  void escribir(std::shared_ptr<const std::vector<std::uint8_t>> datos, AlEscribir hecho) override;
  void cerrar() override { cerrar_escritura(); }
  void leer(std::shared_ptr<std::vector<std::uint8_t>> destino, AlLeer hecho) override;
  // Both halves: the waiting read and a write held by a full buffer end with
  // operation_aborted, the peer gets STOP_SENDING (and RESET_STREAM for a
  // held write); buffered bytes still go out before a dropped connection
  // closes.
  void abandonar() override;
  const std::shared_ptr<ConexionQuic>& conexion() const { return conexion_; }

 private:
  template <class Buffers>
  static auto primero(const Buffers& buffers) {
    using Bufer = std::decay_t<decltype(*boost::asio::buffer_sequence_begin(buffers))>;
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      if (Bufer(*it).size() > 0) return Bufer(*it);
    }
    return Bufer();
  }
  void iniciar_lectura(boost::asio::mutable_buffer b, ManejoBytes h);
  void iniciar_escritura(boost::asio::const_buffer b, ManejoBytes h);
  std::shared_ptr<ConexionQuic> conexion_;
  std::shared_ptr<detalle::Flujo> impl_;
};

}  // namespace encuentro::directa

template <>
struct boost::system::is_error_code_enum<encuentro::directa::ErrorQuic> : std::true_type {};
