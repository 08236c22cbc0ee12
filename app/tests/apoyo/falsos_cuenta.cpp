#include "apoyo/falsos_cuenta.hpp"

namespace prueba {

std::optional<app::Secreto> LlaveroMemoria::leer(std::string_view clave, std::stop_token) {
  std::lock_guard l(m_);
  ++lecturas_;
  auto it = entradas_.find(std::string(clave));
  if (it == entradas_.end()) return std::nullopt;
  return app::Secreto(it->second);
}

tl::expected<void, std::string> LlaveroMemoria::guardar(std::string_view clave, std::string_view valor,
                                                        std::stop_token) {
  std::lock_guard l(m_);
  if (falla_) return tl::unexpected(*falla_);
  entradas_[std::string(clave)] = std::string(valor);
  return {};
}

void LlaveroMemoria::borrar(std::string_view clave, std::stop_token) {
  std::lock_guard l(m_);
  entradas_.erase(std::string(clave));
}

void LlaveroMemoria::fallar_guardar(std::optional<std::string> frase) {
  std::lock_guard l(m_);
  falla_ = std::move(frase);
}

std::optional<std::string> LlaveroMemoria::valor(const std::string& clave) const {
  std::lock_guard l(m_);
  auto it = entradas_.find(clave);
  if (it == entradas_.end()) return std::nullopt;
  return it->second;
}

void LlaveroMemoria::poner(const std::string& clave, const std::string& valor) {
  std::lock_guard l(m_);
  entradas_[clave] = valor;
}

std::map<std::string, std::string> LlaveroMemoria::todo() const {
  std::lock_guard l(m_);
  return entradas_;
}

int LlaveroMemoria::lecturas() const {
  std::lock_guard l(m_);
  return lecturas_;
}

void TransporteFalso::responder(app::ResultadoHttp resultado) {
  std::lock_guard l(m_);
  respuestas_.push_back(std::move(resultado));
}

void TransporteFalso::responder(long estado, std::string cuerpo) {
  responder(app::RespuestaHttp{estado, std::move(cuerpo)});
}

app::ResultadoHttp TransporteFalso::enviar(const app::PeticionCuenta& p, std::stop_token) {
  std::lock_guard l(m_);
  PeticionAnotada a{p.metodo, p.url, p.aceptar_json, std::nullopt, std::nullopt, p.cuerpo};
  if (p.credencial) a.credencial = p.credencial->texto();
  if (p.turno) a.turno = p.turno->texto();
  vistas_.push_back(std::move(a));
  if (respuestas_.empty()) return app::RespuestaHttp{200, std::string("{}")};
  auto r = std::move(respuestas_.front());
  respuestas_.pop_front();
  return r;
}

std::vector<PeticionAnotada> TransporteFalso::peticiones() const {
  std::lock_guard l(m_);
  return vistas_;
}

}  // namespace prueba
