#pragma once
// Records carried by the account service's replies. Each reader takes what
// it needs and ignores the rest; a malformed record is none, never an
// exception.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cuenta/secreto.hpp"
#include "estado/registros.hpp"

namespace app {

// {`correo` text, `fundador` boolean}, both required.
std::optional<Cuenta> leer_cuenta_json(const nlohmann::json& valor);
// {`nombre` text; `grupo` text, absent or null for none}.
std::optional<Empresa> leer_empresa_json(const nlohmann::json& valor);

struct RespuestaAcceso {
  Secreto credencial;
  Cuenta cuenta;
};
// `credencial` text and a valid `cuenta`.
std::optional<RespuestaAcceso> leer_respuesta_acceso(const nlohmann::json& valor);

struct EquipoCuenta {
  std::uint64_t id = 0;
  std::string nombre;
  std::string sistema;  // "" when absent
  std::optional<std::string> grupo;

  bool operator==(const EquipoCuenta&) const = default;
};
// One element: a non-negative integer `id` and a text `nombre`, else none.
std::optional<EquipoCuenta> siguiente_equipo_json(const nlohmann::json& elemento);
// The reply's `equipos` array in order, malformed elements skipped; any
// other value gives an empty list.
std::vector<EquipoCuenta> leer_equipos_json(const nlohmann::json& respuesta);

// A member's text, or none when absent or of another type.
std::optional<std::string> texto_json(const nlohmann::json& objeto, const char* clave);
// A member that is a non-negative JSON integer.
std::optional<std::uint64_t> natural_json(const nlohmann::json& objeto, const char* clave);

}  // namespace app
