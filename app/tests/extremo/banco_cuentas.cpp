// The account double for the window suites, as a process: it serves on
// 127.0.0.1 of the namespace it runs in and prints one JSON line
// {"servidor", "ca"}; then it reads one JSON order per line from standard
// input and answers each with one line {"ok": ...} or {"error": ...}. It ends
// when its input closes.
//
//   {"op": "cuenta", "correo", "clave", "factor"?, "activar_factor"?}
//   {"op": "tecnico", "correo", "clave", "rol", "empresa", "vence", "factor"?}
//   {"op": "equipo_empresa", "credencial", "empresa", "grupo"?}
//   {"op": "guion", "metodo", "camino", "estado", "cuerpo"}   the next reply of a route
//   {"op": "retener", "metodo", "camino"} / {"op": "soltar"}
//   {"op": "codigo", "correo"}          the last code e-mailed there, or null
//   {"op": "peticiones"}                [{metodo, ruta, cuerpo}] as received
//   {"op": "credenciales"}              the account credentials issued, in order
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "apoyo/modelo_cuentas.hpp"
#include "apoyo/servicio_cuentas.hpp"

using nlohmann::json;

namespace {

std::optional<std::string> opcional(const json& o, const char* clave) {
  if (!o.contains(clave) || !o[clave].is_string()) return std::nullopt;
  return o[clave].get<std::string>();
}

json ejecutar(prueba::ServicioCuentas& servicio, prueba::ModeloCuentas& modelo, const json& o) {
  const std::string op = o.value("op", "");
  if (op == "cuenta") {
    modelo.agregar_cuenta({o.at("correo").get<std::string>(), o.at("clave").get<std::string>(),
                           o.value("fundador", false), opcional(o, "factor"), o.value("activar_factor", false)});
    return nullptr;
  }
  if (op == "tecnico") {
    modelo.agregar_tecnico({o.at("correo").get<std::string>(), o.at("clave").get<std::string>(),
                            o.at("rol").get<std::string>(), o.at("empresa").get<std::string>(),
                            o.value("vence", std::uint64_t{4102444800}), opcional(o, "factor")});
    return nullptr;
  }
  if (op == "equipo_empresa") {
    modelo.agregar_equipo_de_empresa(o.at("credencial").get<std::string>(), o.at("empresa").get<std::string>(),
                                     opcional(o, "grupo"));
    return nullptr;
  }
  if (op == "guion") {
    servicio.guion(o.at("metodo").get<std::string>(), o.at("camino").get<std::string>(),
                   prueba::Respuesta::json(o.at("estado").get<int>(), o.value("cuerpo", json::object())));
    return nullptr;
  }
  if (op == "retener") {
    servicio.retener(o.value("metodo", ""), o.value("camino", ""));
    return nullptr;
  }
  if (op == "soltar") {
    servicio.soltar();
    return nullptr;
  }
  if (op == "codigo") {
    auto c = modelo.codigo_enviado(o.at("correo").get<std::string>());
    return c ? json(*c) : json(nullptr);
  }
  if (op == "peticiones") {
    json lista = json::array();
    for (const auto& p : servicio.peticiones()) {
      lista.push_back({{"metodo", p.metodo}, {"ruta", p.ruta}, {"cuerpo", p.json()}});
    }
    return lista;
  }
  if (op == "credenciales") return modelo.credenciales();
  throw std::runtime_error("orden desconocida: " + op);
}

}  // namespace

int main() {
  prueba::ServicioCuentas servicio;
  prueba::ModeloCuentas modelo(servicio);
  std::cout << json{{"servidor", servicio.servidor()}, {"ca", servicio.ca()}}.dump() << std::endl;
  std::string linea;
  while (std::getline(std::cin, linea)) {
    json respuesta;
    try {
      respuesta = {{"ok", ejecutar(servicio, modelo, json::parse(linea))}};
    } catch (const std::exception& e) {
      respuesta = {{"error", e.what()}};
    }
    std::cout << respuesta.dump() << std::endl;
  }
  return 0;
}
