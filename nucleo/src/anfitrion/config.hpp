#pragma once
// What the host service is given at its start; read-only afterwards.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "anfitrion/identidad.hpp"
#include "protocolo/mensaje.hpp"
#include "sistema/borrar.hpp"

namespace nucleo {

// A shorter permit key would be guessable; such a key never becomes a secret.
inline constexpr std::size_t LARGO_MINIMO_LLAVE_BOLETO = 16;

// Runs file operations as the desktop user; no such hook on this platform.
class EjecutorUsuario;

struct AccesoDesatendido {
  std::string clave;                      // the unattended password; empty on a company machine
  std::optional<Bytes> llave_boleto;      // the permit key of a company machine
  std::function<std::optional<std::string>()> proveer_pase;  // pass for the registration

  AccesoDesatendido() = default;
  AccesoDesatendido(const AccesoDesatendido&) = default;
  AccesoDesatendido(AccesoDesatendido&&) = default;
  AccesoDesatendido& operator=(const AccesoDesatendido&) = default;
  AccesoDesatendido& operator=(AccesoDesatendido&&) = default;
  ~AccesoDesatendido() {
    borrar_texto(clave);
    if (llave_boleto) sodium_memzero(llave_boleto->data(), llave_boleto->size());
  }

  // An empty password or a short permit key is no secret at all: such an
  // access counts as switched off.
  bool usable() const {
    return llave_boleto ? llave_boleto->size() >= LARGO_MINIMO_LLAVE_BOLETO : !clave.empty();
  }
};

struct ConfigAnfitrion {
  std::optional<Identidad> identidad;
  std::string nombre;  // sent in Bienvenida
  std::optional<std::string> servidor;
  std::optional<AccesoDesatendido> desatendido;
  std::optional<std::filesystem::path> carpeta_recibidos;
  std::shared_ptr<EjecutorUsuario> ejecutor;
  std::uint32_t fps = 30;
  std::uint32_t kbps = 3000;
  std::uint32_t ancho_max = 1600;
  std::uint16_t puerto = PUERTO_RED_LOCAL;
  std::uint8_t calidad = 60;
};

}  // namespace nucleo
