#pragma once
// The rendezvous client's error. Every text lives in error_encuentro.cpp,
// beside the kinds, so no library's own wording reaches the user.
#include <string>

#include <boost/system/error_code.hpp>
#include <tl/expected.hpp>

#include "protocolo/error_nucleo.hpp"

namespace encuentro {

enum class TipoErrorEncuentro {
  FalloRed,           // the connection failed; `red` says how
  TextoServidor,      // "ERROR <texto>"
  TextoCuenta,        // "CUENTA <texto>"
  RespuestaInvalida,  // an unexpected reply, or one of our fixed texts
};

// How a connection failed, so later code can pick a sentence by kind.
enum class TipoFalloRed {
  TiempoAgotado,
  FinInesperado,
  ConexionRechazada,
  ConexionReiniciada,
  ConexionAbortada,
  NoConectado,
  TuberiaRota,
  HostInalcanzable,
  RedInalcanzable,
  DireccionEnUso,
  NombreDesconocido,
  Tls,
  Certificado,
  MejoraRechazada,  // the server did not switch to WebSocket
  ProtocoloWs,
  EntradaInvalida,  // an address or request we refuse to send
  Otro,
};

struct ErrorEncuentro {
  TipoErrorEncuentro tipo = TipoErrorEncuentro::FalloRed;
  std::string texto;  // payload; for FalloRed our text of `red`
  TipoFalloRed red = TipoFalloRed::Otro;
  int codigo = 0;  // the errno behind `red`, where there is one

  static ErrorEncuentro fallo_red(TipoFalloRed red, int codigo = 0);
  static ErrorEncuentro texto_servidor(std::string texto);
  static ErrorEncuentro texto_cuenta(std::string texto);
  static ErrorEncuentro respuesta_invalida(std::string texto);

  bool operator==(const ErrorEncuentro&) const = default;
};

template <class T>
using ResultadoEncuentro = tl::expected<T, ErrorEncuentro>;
using FalloEncuentro = tl::unexpected<ErrorEncuentro>;

// Any error of the network stack, TLS or WebSocket as one of our kinds.
ErrorEncuentro error_de_red(const boost::system::error_code& ec);

// The system resolver's failures: getaddrinfo's codes, each with the
// resolver's own text, which a failed look-up carries to the user.
const boost::system::error_category& categoria_resolucion();

std::string describir_error_encuentro(const ErrorEncuentro& error);

// The session core's error for a failed call: a network failure keeps its
// kind and errno (so the sentence is chosen by kind), a server's or
// account's text becomes a refusal or an account refusal, an invalid reply
// a protocol error.
nucleo::ErrorNucleo a_error_nucleo(const ErrorEncuentro& error);
std::string depurar_error_encuentro(const ErrorEncuentro& error);

// A reply bigger than this ends the request instead of being read whole.
inline constexpr std::size_t kRespuestaMaxima = 64 * 1024;
inline constexpr const char* kTextoRespuestaGrande = "la respuesta pasa de 64 KiB";

}  // namespace encuentro
