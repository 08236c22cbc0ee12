#pragma once
// Every duration of the rendezvous client in one place; tests pass a
// scaled-down copy.
#include <chrono>

namespace encuentro {

struct TiemposEncuentro {
  // Resolving, TCP, TLS and the WebSocket upgrade together.
  std::chrono::milliseconds conexion{8000};
  // From the send of the request to its reply.
  std::chrono::milliseconds respuesta{20000};
  // How often a request that can be stopped looks at its stop flag.
  std::chrono::milliseconds vigia{100};
};

}  // namespace encuentro
