#include "texto/espacios.hpp"

#include "texto/utf8.hpp"

namespace nucleo {

bool es_espacio(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t largo_espacio(std::string_view t) {
  if (t.empty()) return 0;
  char32_t c;
  std::size_t n = leer_caracter(t, 0, c);
  return es_espacio(c) ? n : 0;
}

std::string_view recortar_espacios(std::string_view t) {
  std::size_t inicio = 0, fin = 0;
  bool visto = false;
  for (std::size_t i = 0; i < t.size();) {
    char32_t c;
    std::size_t n = leer_caracter(t, i, c);
    if (!es_espacio(c)) {
      if (!visto) inicio = i;
      visto = true;
      fin = i + n;
    }
    i += n;
  }
  return visto ? t.substr(inicio, fin - inicio) : std::string_view{};
}

std::string quitar_espacios(std::string_view t) {
  std::string resto;
  for (std::size_t i = 0; i < t.size();) {
    char32_t c;
    std::size_t n = leer_caracter(t, i, c);
    if (!es_espacio(c)) resto.append(t.substr(i, n));
    i += n;
  }
  return resto;
}

std::vector<std::string_view> partir_en_espacios(std::string_view t) {
  std::vector<std::string_view> campos;
  std::size_t inicio = 0;
  bool en_campo = false;
  for (std::size_t i = 0; i < t.size();) {
    char32_t c;
    std::size_t n = leer_caracter(t, i, c);
    if (es_espacio(c)) {
      if (en_campo) campos.push_back(t.substr(inicio, i - inicio));
      en_campo = false;
    } else if (!en_campo) {
      inicio = i;
      en_campo = true;
    }
    i += n;
  }
  if (en_campo) campos.push_back(t.substr(inicio));
  return campos;
}

}  // namespace nucleo
