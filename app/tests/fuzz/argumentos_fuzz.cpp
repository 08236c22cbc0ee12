// A command's arguments as the page sends them (a JSON object): every key,
// and a few that may be missing, read as a text, a flag and an optional
// text. A value of its type is read as it is; anything else fails with the
// one argument sentence, never another exception.
#include <string>
#include <vector>

#include "comandos/argumentos.hpp"
#include "comandos/mensaje_pagina.hpp"
#include "fuzz/objetivo.hpp"

using namespace app;
using prueba::fuzz::exigir;

namespace {

template <class T, class F>
void leer(const Llamada& l, const std::string& clave, F lector, bool valido) {
  try {
    T valor = lector(l, clave.c_str());
    exigir(valido);
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      auto it = l.argumentos.find(clave);
      exigir(valor ? *it == *valor : (it == l.argumentos.end() || it->is_null()));
    } else {
      exigir(l.argumentos[clave] == valor);
    }
  } catch (const ErrorArgumento& e) {
    exigir(!valido);
    const std::string principio = "argumento inválido para el comando " + l.nombre + ": clave " + clave + ": ";
    exigir(std::string_view(e.what()).substr(0, principio.size()) == principio);
  }
}

}  // namespace

VURNO_FUZZ(argumentos, 8192) {
  auto leido = leer_mensaje_pagina(prueba::fuzz::como_texto(datos, n));
  if (!leido || !leido->is_object()) return;
  Json v = std::move(*leido);
  Llamada l;
  l.nombre = "elegir_clave";
  l.argumentos = std::move(v);
  std::vector<std::string> claves = {"correo", "terminos", "factor"};
  // The program asks only for literal keys: a page's key is asked for as
  // such a literal of it would be, up to its first NUL.
  for (const auto& [clave, valor] : l.argumentos.items()) claves.push_back(std::string(clave.c_str()));
  for (const auto& clave : claves) {
    auto it = l.argumentos.find(clave);
    const bool hay = it != l.argumentos.end();
    leer<std::string>(l, clave, argumento<std::string>, hay && it->is_string());
    leer<bool>(l, clave, argumento<bool>, hay && it->is_boolean());
    leer<std::optional<std::string>>(l, clave, argumento_opcional<std::string>, !hay || it->is_null() || it->is_string());
  }
}
