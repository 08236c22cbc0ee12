#include "comandos/argumentos.hpp"

#include <limits>

namespace app {

std::string frase_argumento(const std::string& comando, const std::string& clave, const std::string& motivo) {
  return "argumento inválido para el comando " + comando + ": clave " + clave + ": " + motivo;
}

namespace {

std::string nombre_tipo(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean `" + v.dump() + "`";
  if (v.is_number()) return "number `" + v.dump() + "`";
  if (v.is_string()) return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (v.is_array()) return "sequence";
  return "map";
}

std::string tipo_invalido(const Json& v, const char* esperado) {
  return "invalid type: " + nombre_tipo(v) + ", expected " + esperado;
}

// One field of a kind: present, and of its type (numbers within range). A
// value of the wrong kind names the record's kind ("struct variant
// Entrada::Raton"); a number out of range names its type.
template <class T>
T campo(const Json& objeto, const char* nombre, const char* variante) {
  auto it = objeto.find(nombre);
  if (it == objeto.end()) throw ErrorArgumento(std::string("missing field `") + nombre + "`");
  const Json& v = *it;
  const std::string del_tipo = std::string("struct variant Entrada::") + variante;
  if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) throw ErrorArgumento(tipo_invalido(v, del_tipo.c_str()));
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) throw ErrorArgumento(tipo_invalido(v, del_tipo.c_str()));
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, float>) {
    if (!v.is_number()) throw ErrorArgumento(tipo_invalido(v, del_tipo.c_str()));
    return v.get<float>();
  } else {
    const char* esperado = std::is_same_v<T, std::uint8_t> ? "u8" : "i16";
    if (!v.is_number_integer()) throw ErrorArgumento(tipo_invalido(v, del_tipo.c_str()));
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        throw ErrorArgumento("invalid value: integer `" + v.dump() + "`, expected " + esperado);
      return static_cast<T>(n);
    }
    auto n = v.get<std::int64_t>();
    if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
      throw ErrorArgumento("invalid value: integer `" + v.dump() + "`, expected " + esperado);
    return static_cast<T>(n);
  }
}

}  // namespace

std::variant<EntradaPagina, std::string> leer_entrada(const Json& v) {
  // No kind to name yet: all four are.
  if (!v.is_object())
    return tipo_invalido(v, "one of struct variant Entrada::Raton, struct variant Entrada::Boton, struct variant "
                            "Entrada::Rueda, struct variant Entrada::Tecla");
  auto t = v.find("tipo");
  if (t == v.end()) return std::string("missing field `tipo`");
  if (!t->is_string()) return tipo_invalido(*t, "variant identifier");
  const std::string tipo = *t;
  try {
    if (tipo == "raton") {
      return EntradaPagina(entrada::Raton{campo<float>(v, "x", "Raton"), campo<float>(v, "y", "Raton")});
    }
    if (tipo == "boton") {
      return EntradaPagina(
          entrada::Boton{campo<std::uint8_t>(v, "boton", "Boton"), campo<bool>(v, "presionado", "Boton")});
    }
    if (tipo == "rueda") {
      return EntradaPagina(entrada::Rueda{campo<std::int16_t>(v, "dx", "Rueda"), campo<std::int16_t>(v, "dy", "Rueda")});
    }
    if (tipo == "tecla") {
      return EntradaPagina(
          entrada::Tecla{campo<std::string>(v, "codigo", "Tecla"), campo<bool>(v, "presionado", "Tecla")});
    }
  } catch (const ErrorArgumento& e) {
    return std::string(e.what());
  }
  return "unknown variant `" + tipo + "`, expected one of `raton`, `boton`, `rueda`, `tecla`";
}

}  // namespace app
