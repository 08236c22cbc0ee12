#pragma once
// The one shape of "send this to the peer" that every session part is given.
#include <functional>

#include "protocolo/error_nucleo.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

// Sends one message to the peer under the session's writer lock.
using EnviarMensaje = std::function<Resultado<void>(Mensaje)>;

}  // namespace nucleo
