#pragma once
// How one direct-path attempt ended. The user never sees these: a session
// whose direct path fails simply stays on the relay. They exist so tests
// and callers can tell the cases apart.
#include <string_view>

namespace encuentro::directa {

enum class ResultadoDirecta {
  Entregado,            // the stream went to the bridge
  SinOpciones,          // plain join: nothing tried
  NoPermitido,          // "CANDIDATOS -" sent
  FalloPreparacion,     // socket, certificate or settings; "CANDIDATOS -" sent
  SinTextoPar,          // no peer text in time
  TextoIlegible,
  SinDireccionesPar,
  FalloDuplicar,
  FalloEndpoint,
  SinCertificado,       // viewer: the host's text had none
  FalloCliente,         // viewer: TLS client settings
  SinConexion,          // every attempt failed, or the deadline came first
  FalloLlave,           // viewer: stream, write, read or its 2 s limit
  PuenteAusente,        // the bridge no longer waited for the stream
  Detenida,             // stopped from outside
};

std::string_view nombre_resultado(ResultadoDirecta r);

}  // namespace encuentro::directa
