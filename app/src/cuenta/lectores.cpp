#include "cuenta/lectores.hpp"

namespace app {

using nlohmann::json;

std::optional<std::string> texto_json(const json& objeto, const char* clave) {
  if (!objeto.is_object()) return std::nullopt;
  auto it = objeto.find(clave);
  if (it == objeto.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::uint64_t> natural_json(const json& objeto, const char* clave) {
  if (!objeto.is_object()) return std::nullopt;
  auto it = objeto.find(clave);
  // The parser keeps non-negative integers unsigned; negatives and
  // floats are of other kinds.
  if (it == objeto.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<Cuenta> leer_cuenta_json(const json& valor) {
  auto correo = texto_json(valor, "correo");
  if (!correo) return std::nullopt;
  auto f = valor.find("fundador");
  if (f == valor.end() || !f->is_boolean()) return std::nullopt;
  return Cuenta{std::move(*correo), f->get<bool>()};
}

std::optional<Empresa> leer_empresa_json(const json& valor) {
  auto nombre = texto_json(valor, "nombre");
  if (!nombre) return std::nullopt;
  return Empresa{std::move(*nombre), texto_json(valor, "grupo")};
}

std::optional<RespuestaAcceso> leer_respuesta_acceso(const json& valor) {
  auto credencial = texto_json(valor, "credencial");
  if (!credencial) return std::nullopt;
  Secreto secreto(std::move(*credencial));
  auto c = valor.find("cuenta");
  if (c == valor.end()) return std::nullopt;
  auto cuenta = leer_cuenta_json(*c);
  if (!cuenta) return std::nullopt;
  return RespuestaAcceso{std::move(secreto), std::move(*cuenta)};
}

std::optional<EquipoCuenta> siguiente_equipo_json(const json& elemento) {
  auto id = natural_json(elemento, "id");
  auto nombre = texto_json(elemento, "nombre");
  if (!id || !nombre) return std::nullopt;
  return EquipoCuenta{*id, std::move(*nombre), texto_json(elemento, "sistema").value_or(""),
                      texto_json(elemento, "grupo")};
}

std::vector<EquipoCuenta> leer_equipos_json(const json& respuesta) {
  std::vector<EquipoCuenta> equipos;
  if (!respuesta.is_object()) return equipos;
  auto it = respuesta.find("equipos");
  if (it == respuesta.end() || !it->is_array()) return equipos;
  for (const auto& e : *it) {
    if (auto equipo = siguiente_equipo_json(e)) equipos.push_back(std::move(*equipo));
  }
  return equipos;
}

}  // namespace app
