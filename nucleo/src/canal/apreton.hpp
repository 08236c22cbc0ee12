#pragma once
// The session handshake, viewer = SPAKE2 side A, host = side B:
//
//   V -> H  Apreton {4, 'A'|T}            (plain)
//   H -> V  Apreton {4, 'B'|S}            (plain; keys installed on both sides)
//   V -> H  Hola                          (first sealed message: a wrong secret fails here)
//   H -> V  Bienvenida, or a plain Rechazo
//
// Each message read is bounded by one deadline over the whole message.
#include <chrono>
#include <functional>
#include <span>
#include <string>

#include "canal/canal.hpp"
#include "canal/spake2.hpp"

namespace nucleo {

struct TiemposApreton {
  std::chrono::milliseconds visor{15000};
  std::chrono::milliseconds anfitrion{10000};
  // Host: a viewer sends its Apreton upon connecting and its Hola upon the
  // host's Apreton, so each comes within a round trip. A peer that is silent
  // or trickles for this long holds the one admission no longer.
  std::chrono::milliseconds primeros{3000};
  std::chrono::milliseconds espera_llave_distinta{1000};
  TiemposRechazo rechazo{};
};

inline constexpr const char* FRASE_IDIOMA = "El otro equipo no habla el idioma de Brelm Vurno.";
inline constexpr const char* FRASE_SIN_PANTALLA = "Ese equipo no pudo compartir su pantalla: ";
// Shown for a plain refusal after the keys whose text is not one of the
// host's: that refusal is not sealed, so anyone on the path could write it.
inline constexpr const char* FRASE_RECHAZO_AJENO = "Ese equipo rechazó la conexión.";

// The text a viewer shows for a plain refusal read after the keys.
std::string motivo_tras_llaves(const std::string& motivo);

// The finish of SPAKE2 as a core result.
Resultado<Llave> exigir_apreton(Spake2& spake2, std::span<const std::uint8_t> parte);

// Sets a read time-out (zero clears it) on a descriptor.
Resultado<void> fijar_espera_lectura(int fd, std::chrono::milliseconds espera);
// Keep-alive probes and a user time-out for a session's connection: a peer
// that vanishes without closing (power lost, cable pulled) ends its reads
// and writes instead of leaving them blocked.
struct SondeoTcp {
  std::chrono::seconds inactivo{10};
  std::chrono::seconds intervalo{5};
  int sondeos = 3;
  std::chrono::milliseconds limite_sin_confirmar{30000};
};
// Options a socket lacks (a local stream) are left alone.
void vigilar_conexion(int fd, const SondeoTcp& sondeo);

// Sets a write time-out (zero clears it): a send that moves nothing for this
// long fails.
Resultado<void> fijar_espera_escritura(int fd, std::chrono::milliseconds espera);

// ---- viewer ----

// No-delay and the 15 s read time-out, then the channel.
Resultado<Canal> preparar_canal_visor(int socket, const TiemposApreton& tiempos = {});
// Sends the viewer's Apreton, reads the host's, installs the keys.
Resultado<void> apreton_visor(Canal& canal, std::span<const std::uint8_t> secreto, const TiemposApreton& tiempos = {});
// Sends Hola sealed and reads the host's answer; on Bienvenida the read
// time-outs are cleared on the socket and on the reader.
Resultado<msg::Bienvenida> saludar_anfitrion(Canal& canal, int socket, const msg::Hola& hola,
                                              const TiemposApreton& tiempos = {});

// ---- host ----

// Blocking mode, no-delay and the 10 s read time-out, before admission.
Resultado<void> preparar_socket_anfitrion(int socket, const TiemposApreton& tiempos = {});
// Reads the viewer's Apreton and answers it; a wrong version is answered with
// a plain Rechazo here. Installs the keys.
Resultado<void> apreton_anfitrion(Canal& canal, std::span<const std::uint8_t> secreto,
                                  const TiemposApreton& tiempos = {});
// Reads the first sealed message. Only a Hola is a success; anything else
// comes back as its read error, or as "se esperaba el hola: {}".
Resultado<msg::Hola> leer_hola(Canal& canal, const TiemposApreton& tiempos = {});

// What the host decides around the exchange.
struct ReglasApreton {
  // The secrets differ: count the failure, give the refusal sentence.
  std::function<std::string()> llave_distinta;
  // The greeting opened: prepare the session and give its Bienvenida, or the
  // reason the screen cannot be shared.
  std::function<Resultado<msg::Bienvenida>(const msg::Hola&)> preparar;
  // The pause before a wrong-secret refusal; it may end early (the host is
  // stopping). Unset: `espera_llave_distinta`.
  std::function<void()> pausar = {};
};

struct SesionAcordada {
  Descriptor socket;
  Canal canal;
  msg::Hola hola;
  msg::Bienvenida bienvenida;
};

// The host's whole exchange on an admitted socket (already prepared with
// preparar_socket_anfitrion). Every refusal it sends, it sends here; on any
// failure the socket is closed.
Resultado<SesionAcordada> atender_apreton(Descriptor socket, std::span<const std::uint8_t> secreto,
                                          const ReglasApreton& reglas, const TiemposApreton& tiempos = {});

}  // namespace nucleo
