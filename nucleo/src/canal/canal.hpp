#pragma once
// Framed, sealed channel over one byte stream.
//
//   frame  = u32 BE length N (1 + payload) | class | payload
//   class 0: payload is a plain body; class 1: ChaCha20-Poly1305 of the body
//   with nonce = 4 zero bytes | u64 BE counter, one counter per direction.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "sistema/descriptor.hpp"
#include "canal/destino.hpp"
#include "canal/fuente.hpp"
#include "canal/llave.hpp"
#include "canal/sello.hpp"
#include "protocolo/error_nucleo.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

// A frame opens with its u32 length (class byte and body) and the class byte.
inline constexpr std::size_t CABECERA_TRAMA = 4 + 1;
inline constexpr std::uint8_t CLASE_CLARO = 0;
inline constexpr std::uint8_t CLASE_SELLADO = 1;
inline constexpr std::uint32_t LARGO_MINIMO = 2;
inline constexpr std::uint32_t LARGO_MAXIMO = 16777216;
// Only the handshake and refusals travel unsealed: an Apreton is a few dozen
// bytes, a refusal one sentence. A longer frame that is not sealed under the
// session's key (every frame before the keys, a plain one after) is refused
// before its payload is read.
inline constexpr std::uint32_t LARGO_MAXIMO_SIN_SELLAR = 4096;
// Any Apreton gives keys; only the first sealed message (Hola, Bienvenida:
// a name and a few numbers) proves them. Until it has opened, a sealed frame
// is held to the same small bound.
inline constexpr std::uint32_t LARGO_MAXIMO_PRIMERA_SELLADA = 4096;
inline constexpr std::size_t LARGO_ETIQUETA = 16;
inline constexpr std::size_t LARGO_NONCE = 12;
inline constexpr std::size_t CAPACIDAD_LECTOR = 524288;

class Escritor {
 public:
  explicit Escritor(Descriptor fd) : Escritor(std::make_unique<DestinoSocket>(std::move(fd))) {}
  explicit Escritor(std::unique_ptr<DestinoBytes> destino) : destino_(std::move(destino)) {}
  Escritor(Escritor&&) = default;
  Escritor& operator=(Escritor&&) = default;

  // Replaces any earlier key (the old one is wiped) and restarts the counter.
  void instalar_llave(const Llave& llave);
  bool sellado() const { return llave_.has_value(); }
  std::uint64_t contador() const { return contador_; }
  int fd() const { return destino_ ? destino_->fd() : -1; }

 private:
  friend Resultado<void> escribir_mensaje(Escritor&, const Mensaje&);
  std::unique_ptr<DestinoBytes> destino_;
  std::optional<Llave> llave_;
  std::optional<SelloChaCha> sello_;  // set up from llave_ once per key
  std::uint64_t contador_ = 0;
  // Both kept between frames so large frames do not fault in fresh pages.
  Bytes trama_;                              // header and the body's leading fields
  std::unique_ptr<std::uint8_t[]> sellado_;  // a payload's sealed data
  std::size_t capacidad_sellado_ = 0;
};

class Lector {
 public:
  // Reads the connection through a buffer of CAPACIDAD_LECTOR bytes.
  explicit Lector(Descriptor fd);
  explicit Lector(std::unique_ptr<FuenteBytes> fuente, std::size_t capacidad = CAPACIDAD_LECTOR);
  Lector(Lector&&) = default;
  Lector& operator=(Lector&&) = default;

  void instalar_llave(const Llave& llave);
  bool sellado() const { return llave_.has_value(); }
  std::uint64_t contador() const { return contador_; }
  int fd() const { return fuente_ ? fuente_->fd() : -1; }

  // Until cleared, every read waits only until this instant: a peer that
  // trickles bytes cannot stretch one message past it.
  void fijar_plazo(std::optional<RelojCanal::time_point> plazo) { plazo_ = plazo; }

 private:
  friend Resultado<Mensaje> leer_mensaje(Lector&);
  Resultado<void> leer_exacto(std::uint8_t* destino, std::size_t n);
  // The next n bytes (at most the buffer's size) together in the buffer,
  // valid until the next read.
  Resultado<std::span<std::uint8_t>> tomar_en_sitio(std::size_t n);
  Resultado<Mensaje> abrir_leyendo(std::size_t largo);
  Resultado<void> rellenar();

  std::unique_ptr<FuenteBytes> fuente_;
  std::optional<Llave> llave_;
  std::optional<SelloChaCha> sello_;  // set up from llave_ once per key
  std::uint64_t contador_ = 0;
  Bytes buffer_;
  std::size_t inicio_ = 0, fin_ = 0;
  std::optional<RelojCanal::time_point> plazo_;
};

struct Canal {
  Escritor escritor;
  Lector lector;
};

// Duplicates the socket twice (close-on-exec): the writer's and the reader's.
// The caller keeps the socket itself.
Resultado<Canal> canal_desde_socket(int socket);

// Both halves at once, counters from 0.
void instalar_llaves(Canal& canal, const Llave& envio, const Llave& recepcion);

Resultado<void> escribir_mensaje(Escritor& escritor, const Mensaje& mensaje);
Resultado<Mensaje> leer_mensaje(Lector& lector);

// Opens one sealed payload. The counter is used up even when it fails.
Resultado<Bytes> abrir_sellado(const Llave& llave, std::uint64_t& contador, std::span<const std::uint8_t> carga);

struct TiemposRechazo {
  std::chrono::milliseconds silencio{1000};  // per read while draining
  std::chrono::milliseconds total{2000};     // for the whole drain
};
inline constexpr std::size_t DRENAJE_MAXIMO = 262144;
inline constexpr std::size_t TROZO_DRENAJE = 8192;

// Turns a connection away with one plain Rechazo, drains what the peer still
// sends for a bounded time, and closes it. Reports nothing.
void rechazar_conexion(Descriptor socket, const std::string& motivo, const TiemposRechazo& tiempos = {});
// The refusal's first steps alone: the plain Rechazo, then the half-close.
// The drain and the close are the caller's.
void enviar_rechazo(int socket, const std::string& motivo);

// Releases a reader: its buffer, its descriptor and its key.
inline void soltar_lector(Lector lector) { (void)lector; }

}  // namespace nucleo
