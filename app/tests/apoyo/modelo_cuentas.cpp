#include "apoyo/modelo_cuentas.hpp"

namespace prueba {

using nlohmann::json;

namespace {

Respuesta mensaje(int estado, const std::string& texto) { return Respuesta::json(estado, json{{"message", texto}}); }

std::string texto(const json& j, const char* clave) {
  if (!j.is_object() || !j.contains(clave) || !j[clave].is_string()) return {};
  return j[clave].get<std::string>();
}

// The second factor as the request carries it: a text, or null/absent.
bool factor_bien(const std::optional<std::string>& pedido, const json& cuerpo) {
  if (!pedido) return true;
  return cuerpo.is_object() && cuerpo.contains("factor") && cuerpo["factor"].is_string() &&
         cuerpo["factor"].get<std::string>() == *pedido;
}

}  // namespace

ModeloCuentas::ModeloCuentas(ServicioCuentas& s) {
  s.manejar("POST", "/acceso", [this](const PeticionVista& p) { return acceso(p); });
  s.manejar("POST", "/acceso/entrar", [this](const PeticionVista& p) { return entrar(p); });
  s.manejar("POST", "/acceso/verificar", [this](const PeticionVista& p) { return verificar(p); });
  s.manejar("POST", "/pase", [this](const PeticionVista& p) { return pase(p); });
  s.manejar("POST", "/turno/abrir", [this](const PeticionVista& p) { return abrir_turno(p); });
  s.manejar("GET", "/turno/equipos", [this](const PeticionVista& p) { return equipos_turno(p); });
  s.manejar("DELETE", "/turno", [this](const PeticionVista& p) { return borrar_turno(p); });
  s.manejar("GET", "/desatendidos", [this](const PeticionVista& p) { return desatendidos(p); });
  s.manejar("PATCH", "/desatendidos/{id}", [this](const PeticionVista& p) { return renombrar(p); });
}

void ModeloCuentas::agregar_cuenta(CuentaModelo cuenta) {
  std::lock_guard l(m_);
  std::string correo = cuenta.correo;
  cuentas_[correo] = std::move(cuenta);
}

std::optional<std::string> ModeloCuentas::codigo_enviado(const std::string& correo) const {
  std::lock_guard l(m_);
  auto it = codigos_.find(correo);
  if (it == codigos_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ModeloCuentas::clave_de(const std::string& correo) const {
  std::lock_guard l(m_);
  auto it = cuentas_.find(correo);
  if (it == cuentas_.end()) return std::nullopt;
  return it->second.clave;
}

std::vector<std::string> ModeloCuentas::credenciales() const {
  std::lock_guard l(m_);
  return emitidas_;
}

void ModeloCuentas::dar_credencial(const std::string& credencial, const std::string& correo) {
  std::lock_guard l(m_);
  credenciales_[credencial] = correo;
}

void ModeloCuentas::revocar(const std::string& credencial) {
  std::lock_guard l(m_);
  credenciales_.erase(credencial);
  equipos_empresa_.erase(credencial);
}

void ModeloCuentas::vencimiento_de_pases(std::uint64_t vence) {
  std::lock_guard l(m_);
  vence_ = vence;
}

void ModeloCuentas::agregar_equipo_de_empresa(const std::string& credencial, const std::string& empresa,
                                              std::optional<std::string> grupo) {
  std::lock_guard l(m_);
  equipos_empresa_[credencial] = {empresa, std::move(grupo)};
}

void ModeloCuentas::agregar_tecnico(TecnicoModelo tecnico) {
  std::lock_guard l(m_);
  std::string correo = tecnico.correo;
  tecnicos_[correo] = std::move(tecnico);
}

std::set<std::string> ModeloCuentas::turnos_abiertos() const {
  std::lock_guard l(m_);
  std::set<std::string> r;
  for (const auto& [t, _] : turnos_) r.insert(t);
  return r;
}

void ModeloCuentas::cerrar_turno(const std::string& token) {
  std::lock_guard l(m_);
  turnos_.erase(token);
}

void ModeloCuentas::equipos_de_cuenta(const std::string& correo, json equipos) {
  std::lock_guard l(m_);
  listas_cuenta_[correo] = std::move(equipos);
}

void ModeloCuentas::equipos_de_empresa(const std::string& empresa, json equipos) {
  std::lock_guard l(m_);
  listas_empresa_[empresa] = std::move(equipos);
}

json ModeloCuentas::equipos_de(const std::string& correo) const {
  std::lock_guard l(m_);
  auto it = listas_cuenta_.find(correo);
  return it == listas_cuenta_.end() ? json::array() : it->second;
}

std::string ModeloCuentas::emitir_credencial(const std::string& correo) {
  std::string c = "cred-" + std::to_string(++contador_);
  credenciales_[c] = correo;
  emitidas_.push_back(c);
  return c;
}

Respuesta ModeloCuentas::acceso(const PeticionVista& p) {
  const std::string correo = texto(p.json(), "correo");
  std::lock_guard l(m_);
  std::string codigo = std::to_string(100000 + (++contador_ * 7919) % 900000);
  codigos_[correo] = codigo;
  return mensaje(200, "Te mandamos un código a " + correo + ".");
}

Respuesta ModeloCuentas::entrar(const PeticionVista& p) {
  const json cuerpo = p.json();
  const std::string correo = texto(cuerpo, "correo");
  std::lock_guard l(m_);
  auto it = cuentas_.find(correo);
  if (it == cuentas_.end() || it->second.clave != texto(cuerpo, "clave")) return mensaje(400, "Correo o clave incorrectos.");
  if (it->second.activar_factor) return Respuesta::json(403, json{{"activar_factor", true}});
  if (!factor_bien(it->second.factor, cuerpo)) return Respuesta::json(409, json{{"factor", true}});
  return Respuesta::json(200, json{{"credencial", emitir_credencial(correo)},
                                   {"cuenta", {{"correo", correo}, {"fundador", it->second.fundador}}}});
}

Respuesta ModeloCuentas::verificar(const PeticionVista& p) {
  const json cuerpo = p.json();
  const std::string correo = texto(cuerpo, "correo");
  std::lock_guard l(m_);
  auto codigo = codigos_.find(correo);
  if (codigo == codigos_.end() || codigo->second != texto(cuerpo, "codigo")) return mensaje(400, "El código no sirve.");
  auto it = cuentas_.find(correo);
  if (it == cuentas_.end()) {
    if (!cuerpo.is_object() || cuerpo.value("terminos", false) != true) return Respuesta::json(409, json{{"terminos", false}});
    it = cuentas_.emplace(correo, CuentaModelo{correo, {}, false, std::nullopt, false}).first;
  }
  if (!factor_bien(it->second.factor, cuerpo)) return Respuesta::json(409, json{{"factor", true}, {"terminos", true}});
  it->second.clave = texto(cuerpo, "clave");
  codigos_.erase(codigo);
  return Respuesta::json(200, json{{"credencial", emitir_credencial(correo)},
                                   {"cuenta", {{"correo", correo}, {"fundador", it->second.fundador}}}});
}

Respuesta ModeloCuentas::pase(const PeticionVista& p) {
  const std::string credencial = p.portador().value_or("");
  std::lock_guard l(m_);
  const std::string pase = "pase-" + std::to_string(++contador_);
  if (auto c = credenciales_.find(credencial); c != credenciales_.end()) {
    const auto& cuenta = cuentas_[c->second];
    return Respuesta::json(200, json{{"pase", pase},
                                     {"vence", vence_},
                                     {"cuenta", {{"correo", c->second}, {"fundador", cuenta.fundador}}}});
  }
  if (auto e = equipos_empresa_.find(credencial); e != equipos_empresa_.end()) {
    json empresa = {{"nombre", e->second.empresa}, {"grupo", e->second.grupo ? json(*e->second.grupo) : json(nullptr)}};
    return Respuesta::json(200, json{{"pase", pase}, {"vence", vence_}, {"empresa", empresa}});
  }
  return Respuesta::json(401, json::object());
}

Respuesta ModeloCuentas::abrir_turno(const PeticionVista& p) {
  const json cuerpo = p.json();
  std::lock_guard l(m_);
  auto equipo = equipos_empresa_.find(p.portador().value_or(""));
  if (equipo == equipos_empresa_.end()) return Respuesta::json(401, json::object());
  auto t = tecnicos_.find(texto(cuerpo, "correo"));
  if (t == tecnicos_.end() || t->second.clave != texto(cuerpo, "clave") || t->second.empresa != equipo->second.empresa)
    return mensaje(400, "Correo o clave incorrectos.");
  if (!factor_bien(t->second.factor, cuerpo)) return Respuesta::json(409, json{{"factor", true}});
  const std::string token = "turno-" + std::to_string(++contador_);
  turnos_[token] = t->second.empresa;
  return Respuesta::json(200, json{{"token", token},
                                   {"tecnico",
                                    {{"correo", t->second.correo},
                                     {"rol", t->second.rol},
                                     {"empresa", t->second.empresa},
                                     {"vence", t->second.vence}}}});
}

Respuesta ModeloCuentas::equipos_turno(const PeticionVista& p) {
  std::lock_guard l(m_);
  if (!equipos_empresa_.contains(p.portador().value_or(""))) return Respuesta::json(401, json::object());
  auto t = turnos_.find(p.cabecera("X-Turno").value_or(""));
  if (t == turnos_.end()) return Respuesta::json(403, json{{"turno", false}, {"message", "Tu turno terminó en la consola."}});
  auto lista = listas_empresa_.find(t->second);
  return Respuesta::json(200, json{{"equipos", lista == listas_empresa_.end() ? json::array() : lista->second}});
}

Respuesta ModeloCuentas::borrar_turno(const PeticionVista& p) {
  std::lock_guard l(m_);
  turnos_.erase(p.cabecera("X-Turno").value_or(""));
  return Respuesta::json(200, json::object());
}

Respuesta ModeloCuentas::desatendidos(const PeticionVista& p) {
  std::lock_guard l(m_);
  auto c = credenciales_.find(p.portador().value_or(""));
  if (c == credenciales_.end()) return Respuesta::json(401, json::object());
  auto lista = listas_cuenta_.find(c->second);
  return Respuesta::json(200, json{{"equipos", lista == listas_cuenta_.end() ? json::array() : lista->second}});
}

Respuesta ModeloCuentas::renombrar(const PeticionVista& p) {
  const std::string nombre = texto(p.json(), "nombre");
  std::lock_guard l(m_);
  auto c = credenciales_.find(p.portador().value_or(""));
  if (c == credenciales_.end()) return Respuesta::json(401, json::object());
  const std::uint64_t id = std::stoull(p.ruta.substr(p.ruta.rfind('/') + 1));
  for (auto& e : listas_cuenta_[c->second]) {
    if (e.is_object() && e.contains("id") && e["id"] == id) {
      e["nombre"] = nombre;
      return Respuesta::json(200, json{{"nombre", nombre}});
    }
  }
  return mensaje(404, "Ese equipo no es de tu cuenta.");
}

}  // namespace prueba
