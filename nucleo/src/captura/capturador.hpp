#pragma once
// The capture interface the session's capture worker drives, and the
// factory through which the host service supplies it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "captura/imagen.hpp"
#include "protocolo/error_nucleo.hpp"

namespace nucleo {

struct TiemposCaptura {
  // How long the session waits for the first image before refusing.
  std::chrono::milliseconds primera_imagen{3000};
  // One D-Bus screenshot call, and the portal's answer to its request.
  std::chrono::milliseconds llamada_dbus{10000};
  std::chrono::milliseconds respuesta_portal{10000};
};

class Capturador {
 public:
  virtual ~Capturador() = default;
  virtual Rectangulo geometria_pantalla() const = 0;
  // `espera` bounds how long a change-driven capturer may wait for a change;
  // one that captures at once ignores it. Nothing means no image this time.
  virtual Resultado<std::optional<Imagen>> capturar_pantalla(std::chrono::milliseconds espera) = 0;
  // Whether images come only when the screen changed.
  virtual bool sin_aviso_de_cambios() const = 0;
};

using FabricaCapturador = std::function<Resultado<std::unique_ptr<Capturador>>()>;

}  // namespace nucleo
