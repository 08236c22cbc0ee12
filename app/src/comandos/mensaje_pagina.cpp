#include "comandos/mensaje_pagina.hpp"

#include <set>
#include <vector>

namespace app {

namespace {

// Walks the text once before it is built: the parser itself keeps the last
// of two equal keys and nests without a bound.
class Revisor : public nlohmann::json_sax<Json> {
 public:
  std::string error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override { return entrar(true); }
  bool end_object() override { return salir(); }
  bool start_array(std::size_t) override { return entrar(false); }
  bool end_array() override { return salir(); }

  bool key(string_t& clave) override {
    if (!niveles_.back().claves.insert(clave).second) {
      error = "La página mandó un mensaje con la clave «" + clave + "» repetida.";
      return false;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    error = "La página mandó un mensaje que no es JSON.";
    return false;
  }

 private:
  struct Nivel {
    std::set<std::string> claves;
  };

  bool entrar(bool) {
    if (niveles_.size() >= PROFUNDIDAD_MENSAJE_PAGINA) {
      error = "La página mandó un mensaje anidado demasiado hondo.";
      return false;
    }
    niveles_.emplace_back();
    return true;
  }
  bool salir() {
    niveles_.pop_back();
    return true;
  }

  std::vector<Nivel> niveles_;
};

}  // namespace

tl::expected<Json, std::string> leer_mensaje_pagina(std::string_view texto) {
  Revisor revisor;
  if (!Json::sax_parse(texto, &revisor)) {
    if (revisor.error.empty()) revisor.error = "La página mandó un mensaje que no es JSON.";
    return tl::unexpected(revisor.error);
  }
  return Json::parse(texto, nullptr, false);
}

}  // namespace app
