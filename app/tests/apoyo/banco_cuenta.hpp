#pragma once
// A bench for the account commands: a real `Estado` over a settings file
// in a temporary folder, the in-memory keyring and transport, the recording
// switch-off and events, a settable clock and a fixed computer name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/falsos_cuenta.hpp"
#include "apoyo/falsos_estado.hpp"
#include "cuenta/entorno.hpp"

namespace prueba {

struct BancoCuenta {
  static constexpr std::uint64_t kId = 123456789;  // this machine's ID

  explicit BancoCuenta(std::string servidor = "example.org", std::optional<app::Empresa> empresa = std::nullopt);
  BancoCuenta(const BancoCuenta&) = delete;
  BancoCuenta& operator=(const BancoCuenta&) = delete;

  std::string ajustes() const;  // the settings file as written

  CarpetaTemporal carpeta;
  std::unique_ptr<app::Estado> estado;
  LlaveroMemoria llavero;
  TransporteFalso transporte;
  ApagadoFalso apagado;
  EmisorFalso emisor;
  std::uint64_t ahora = 1'700'000'000;  // Unix seconds the commands see
  std::unique_ptr<app::EntornoCuenta> entorno;
};

}  // namespace prueba
