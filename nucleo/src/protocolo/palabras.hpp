#pragma once
// The words the page reads for protocol values, the same in the viewer's
// and the host's events.
#include "protocolo/mensaje.hpp"

namespace nucleo {

constexpr const char* palabra_motivo(MotivoBloqueo motivo) {
  switch (motivo) {
    case MotivoBloqueo::Administrador: return "administrador";
    case MotivoBloqueo::Protegida: return "protegida";
    case MotivoBloqueo::Ninguno: break;
  }
  return "ninguno";
}

}  // namespace nucleo
