#pragma once
// What the relay bridge expects of the direct path, kept to a byte stream
// and the candidates exchange so the bridge knows nothing of QUIC:
//
//   bridge starts the task  -> task queues its "CANDIDATOS ..." text on the relay
//   peer's first "CANDIDATOS " text -> candidatos_del_otro (at most once)
//   key check passed        -> entregar(PasoDirecto) (at most once; none = gave up)
//   bridge ends             -> detener (nothing is delivered afterwards)
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/error_code.hpp>

namespace encuentro {

// Given when the server answered exactly "UNIDOS DIRECTO": the two sides
// may try the direct path beside the relay.
struct OpcionesDirecta {
  std::function<void()> al_pasar;  // run once both directions have moved
  bool es_anfitrion = false;
  bool permitir = false;
  bool remoto = false;  // servidor_es_remoto of the server text
};

using AlEscribir = std::function<void(boost::system::error_code)>;
using AlLeer = std::function<void(boost::system::error_code, std::size_t)>;

// The send half of the direct stream. One write at a time; `hecho` may run
// on any thread.
class EscrituraDirecta {
 public:
  virtual ~EscrituraDirecta() = default;
  // Sends every byte, then calls `hecho` once (an error if not all went).
  virtual void escribir(std::shared_ptr<const std::vector<std::uint8_t>> datos, AlEscribir hecho) = 0;
  // No more bytes in this direction (the peer reads the end of the stream).
  virtual void cerrar() = 0;
  // The bridge is gone: a write still waiting ends now with an error. Bytes
  // already taken may still be delivered.
  virtual void abandonar() = 0;
};

// The receive half. One read at a time; `hecho` may run on any thread; the
// end of the stream is an error (eof) with 0 bytes.
class LecturaDirecta {
 public:
  virtual ~LecturaDirecta() = default;
  // Reads between 1 and `destino->size()` bytes into `destino`.
  virtual void leer(std::shared_ptr<std::vector<std::uint8_t>> destino, AlLeer hecho) = 0;
  // The bridge is gone: a waiting read ends now and the peer is told to
  // stop sending. A pending call holds its caller, so without this a peer
  // that never sends again would keep both alive for good.
  virtual void abandonar() = 0;
};

// The hand-over: both halves of the one stream whose key check passed (one
// object may be both).
struct PasoDirecto {
  std::shared_ptr<EscrituraDirecta> escritura;
  std::shared_ptr<LecturaDirecta> lectura;
};

// The bridge's side of the link, given to the direct task. Both calls may
// be made from any thread.
struct EnlacePuente {
  std::function<void(std::string)> enviar_texto;            // a Text frame on the relay, in queue order
  // Once; none: the direct path is given up. false: the bridge is gone and
  // the stream is dropped.
  std::function<bool(std::optional<PasoDirecto>)> entregar;
};

class TareaDirecta {
 public:
  virtual ~TareaDirecta() = default;
  virtual void candidatos_del_otro(std::string texto) = 0;
  virtual void detener() = 0;
};

// Starts the direct task of one relayed session. Only called with options;
// `al_pasar` stays with the bridge.
using FabricaDirecta = std::function<std::unique_ptr<TareaDirecta>(const OpcionesDirecta&, EnlacePuente)>;

// The relay text that carries a side's direct-path offer, and the whole
// text a side sends when it has none to offer.
inline constexpr std::string_view PREFIJO_CANDIDATOS = "CANDIDATOS ";
inline constexpr std::string_view CANDIDATOS_NINGUNO = "CANDIDATOS -";

// Until a real direct path is plugged in: offers nothing and gives up.
FabricaDirecta fabrica_sin_directa();

}  // namespace encuentro
