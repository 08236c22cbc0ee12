#pragma once
// A rendezvous server of our own for tests, on 127.0.0.1, plain (ws) or
// over TLS (wss, with a certificate of a test CA). It runs on a thread of
// its own from construction to destruction and does what the client relies
// on, nothing more:
//
//   every connection carries one request "VURNO/4 <request>"; later frames
//   are recorded and not served (a registration's PINGs and a joined call's
//   relayed frames aside)
//   REGISTRAR <id> <hex> [<pass>]   checked against dar_de_alta -> "OK"; the
//                                   connection then stays as the host's
//                                   registration; "PING" gets "PONG"
//   CONSULTAR <id>,...              -> "EN-LINEA" [+ " " + the online IDs]
//   LLAMAR <id> <pass|-> [desatendido [<permit>]]
//                                   checks the pass (with `pase_valido`), pushes
//                                   "LLAMADA <n>[ desatendido[ <permit>]]"
//                                   to the registered host and waits for
//   ATENDER <n>                     then "UNIDOS" (or "UNIDOS DIRECTO") goes to
//                                   both sides before any relayed frame; from
//                                   then on Text and Binary frames pass
//                                   unchanged and in order; when one side
//                                   ends, the other is closed
//   anything else                   -> "ERROR <sentence>"
//
// Faults are set with `agregar_conducta` (per request word), `sin_mejora`
// and `cortar_tramo`. Every frame seen or sent is kept in `tramas()`.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apoyo/certificados.hpp"
#include "lib/id_equipo.hpp"

namespace prueba {

enum class Sentido { Entrada, Salida };  // as the server sees it
// Fin: not a frame, the connection's end as the server's reader saw it.
enum class TipoTrama { Texto, Binario, Ping, Pong, Cierre, Fin };

struct Trama {
  std::uint64_t conexion = 0;  // numbered from 1 in order of acceptance
  Sentido sentido = Sentido::Entrada;
  TipoTrama tipo = TipoTrama::Texto;
  std::string datos;

  bool operator==(const Trama&) const = default;
};

enum class Lado { Llamador, Anfitrion };

// How a request ends when a fault is wanted.
enum class Final {
  Responder,  // the usual reply (or `respuesta`)
  Callar,     // no reply; the connection stays open
  Cerrar,     // a Close frame instead of the reply
  Cortar,     // the TCP connection dropped instead of the reply
};

// A fault for the requests whose first word is `palabra` (every request
// when empty), built as Conducta("LLAMAR").tras(100ms).contestar("UNIDOS").
struct Conducta {
  explicit Conducta(std::string palabra_ = {}) : palabra(std::move(palabra_)) {}
  Conducta& tras(std::chrono::milliseconds d) { return demora = d, *this; }
  Conducta& con_ping_antes() { return ping_antes = true, *this; }
  Conducta& contestar(std::string texto) { return respuesta = std::move(texto), *this; }
  Conducta& terminar(Final f) { return final = f, *this; }
  Conducta& solo(int n) { return veces = n, *this; }

  std::string palabra;
  std::chrono::milliseconds demora{0};   // before the reply
  bool ping_antes = false;               // a Ping frame before the reply
  std::optional<std::string> respuesta;  // sent instead of the usual reply; the request is not acted on
  Final final = Final::Responder;
  int veces = -1;  // how many requests it applies to; -1: every one
};

struct OpcionesServidor {
  std::optional<Certificados> tls;  // wss with these; plain ws without
  bool directo = false;             // joined calls get "UNIDOS DIRECTO"
  std::chrono::milliseconds espera_atender{5000};  // for the host's ATENDER
  bool guardar_relevo = true;  // keep the bytes of relayed Binary frames in tramas()
  // Where it listens: loopback, or an address of the namespace it is made in.
  std::string direccion = "127.0.0.1";
  // A REGISTRAR of an ID not given with dar_de_alta adds it with that
  // credential (as a fresh installation's first registration).
  bool alta_libre = false;
  // When set, a LLAMAR whose pass it refuses ("-" included) gets
  // "CUENTA <frase_sin_pase>" instead of being pushed to the host.
  std::function<bool(const std::string&)> pase_valido;
  std::string frase_sin_pase = "Para conectarte por internet entra con tu cuenta.";

  static OpcionesServidor seguro(Certificados c) {
    OpcionesServidor o;
    o.tls = std::move(c);
    return o;
  }
};

// A call the server joined.
struct Union {
  std::uint64_t numero = 0;
  std::uint64_t llamador = 0;   // connection numbers, as in Trama
  std::uint64_t anfitrion = 0;
};

class ServidorEncuentro {
 public:
  explicit ServidorEncuentro(OpcionesServidor opciones = {});
  ~ServidorEncuentro();  // drops every connection and joins its thread
  ServidorEncuentro(const ServidorEncuentro&) = delete;
  ServidorEncuentro& operator=(const ServidorEncuentro&) = delete;

  std::uint16_t puerto() const;
  // The server text a client is given: "<direccion>:<port>" (ws) or
  // "wss://localhost:<port>" (wss).
  std::string servidor() const;

  // Adds an ID and its credential to the registration table.
  void dar_de_alta(const encuentro::Identidad& identidad);
  void agregar_conducta(Conducta conducta);
  // The `directo` option for the calls joined from now on.
  void directo(bool activo);
  // While set, new connections are accepted but never upgraded or read.
  void sin_mejora(bool activo);
  // Cuts the TCP connection of one side of a joined call once `tras_tramas`
  // frames have been relayed (0: right after "UNIDOS"). It applies to the
  // latest joined call still relaying, else to the next one. The other side
  // stays open; its frames are recorded and go nowhere.
  void cortar_tramo(Lado lado, std::size_t tras_tramas = 0);
  // Sends `texto` on the registration of `id` as a push (a hostile or
  // broken server's pushes); false when `id` is not registered.
  bool empujar(std::uint64_t id, const std::string& texto);

  std::vector<Trama> tramas() const;
  std::vector<Union> uniones() const;
  bool en_linea(std::uint64_t id) const;
  // Waits until `id` is (or is no longer) registered; false at `limite`.
  bool esperar_en_linea(std::uint64_t id, bool en_linea,
                        std::chrono::milliseconds limite = std::chrono::seconds(5)) const;
  std::string ultimo_sni() const;  // server name the last TLS client sent

  // Waits until `condicion(tramas())` holds; false at `limite`. The
  // condition runs under the server's lock: it must not call the server.
  bool esperar(const std::function<bool(const std::vector<Trama>&)>& condicion,
               std::chrono::milliseconds limite = std::chrono::seconds(5)) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Filters for tramas().
std::vector<std::string> textos(const std::vector<Trama>& tramas, Sentido sentido);

}  // namespace prueba
