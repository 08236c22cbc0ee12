// The page's input record (argument `evento` of `entrada`) as JSON text:
// it is taken exactly when its tag is one of the four kinds and both fields
// are of their types and within their ranges, and then holds those values;
// anything else is a sentence, never an exception.
#include <limits>

#include "comandos/argumentos.hpp"
#include "comandos/mensaje_pagina.hpp"
#include "fuzz/objetivo.hpp"

using namespace app;
using prueba::fuzz::exigir;

namespace {

// The field as an integer within [menor, mayor].
std::optional<std::int64_t> entero(const Json& v, const char* clave, std::int64_t menor, std::int64_t mayor) {
  auto it = v.find(clave);
  if (it == v.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto n = it->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(mayor)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  auto n = it->get<std::int64_t>();
  if (n < menor || n > mayor) return std::nullopt;
  return n;
}

bool de_tipo(const Json& v, const char* clave, Json::value_t tipo) {
  auto it = v.find(clave);
  return it != v.end() && it->type() == tipo;
}

bool es_numero(const Json& v, const char* clave) {
  auto it = v.find(clave);
  return it != v.end() && it->is_number();
}

}  // namespace

VURNO_FUZZ(entrada, 8192) {
  auto leido = leer_mensaje_pagina(prueba::fuzz::como_texto(datos, n));
  if (!leido) {
    exigir(!leido.error().empty());
    return;
  }
  Json v = std::move(*leido);
  auto leida = leer_entrada(v);
  auto* e = std::get_if<EntradaPagina>(&leida);
  if (!e) exigir(!std::get<std::string>(leida).empty());

  const bool objeto = v.is_object() && v.contains("tipo") && v["tipo"].is_string();
  const std::string tipo = objeto ? v["tipo"].get<std::string>() : "";
  if (tipo == "raton") {
    const bool bien = es_numero(v, "x") && es_numero(v, "y");
    exigir(bien == (e != nullptr));
    if (bien) exigir(std::holds_alternative<entrada::Raton>(*e));
  } else if (tipo == "boton") {
    auto boton = entero(v, "boton", 0, 255);
    const bool bien = boton && de_tipo(v, "presionado", Json::value_t::boolean);
    exigir(bien == (e != nullptr));
    if (bien) exigir(*e == EntradaPagina(entrada::Boton{static_cast<std::uint8_t>(*boton), v["presionado"].get<bool>()}));
  } else if (tipo == "rueda") {
    constexpr std::int64_t MENOR = std::numeric_limits<std::int16_t>::min(), MAYOR = std::numeric_limits<std::int16_t>::max();
    auto dx = entero(v, "dx", MENOR, MAYOR), dy = entero(v, "dy", MENOR, MAYOR);
    exigir((dx && dy) == (e != nullptr));
    if (dx && dy) exigir(*e == EntradaPagina(entrada::Rueda{static_cast<std::int16_t>(*dx), static_cast<std::int16_t>(*dy)}));
  } else if (tipo == "tecla") {
    const bool bien = de_tipo(v, "codigo", Json::value_t::string) && de_tipo(v, "presionado", Json::value_t::boolean);
    exigir(bien == (e != nullptr));
    if (bien)
      exigir(*e == EntradaPagina(entrada::Tecla{v["codigo"].get<std::string>(), v["presionado"].get<bool>()}));
  } else {
    exigir(e == nullptr);
  }
}
