#include "comandos/pequenos.hpp"

#include <array>

#include "estado/base.hpp"
#include "lib/servidor.hpp"

namespace app {

namespace {

bool caracteres_de_ayuda(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::optional<std::string> sitio_de(const std::optional<std::string>& base) {
  constexpr std::string_view API = "/api";
  if (!base || base->size() < API.size() || std::string_view(*base).substr(base->size() - API.size()) != API)
    return std::nullopt;
  return base->substr(0, base->size() - API.size());
}

}  // namespace

Json respuesta_permisos() { return {{"pantalla", true}, {"accesibilidad", true}}; }

std::optional<std::string> direccion_de_pagina(std::string_view pagina, const std::optional<std::string>& servidor) {
  auto almohadilla = pagina.find('#');
  std::string_view nombre = pagina.substr(0, almohadilla);
  bool ayuda = nombre == "ayuda" || (nombre.substr(0, 6) == "ayuda/" && caracteres_de_ayuda(nombre.substr(6)));
  if (ayuda && almohadilla != std::string_view::npos && !caracteres_de_ayuda(pagina.substr(almohadilla + 1)))
    ayuda = false;
  std::optional<std::string> sitio;
  if (ayuda) {
    sitio = sitio_de(base_api_de_servidor(SITIO_AYUDA));
  } else {
    constexpr std::array<std::string_view, 5> CUENTA = {"cuenta", "terminos", "privacidad", "cuenta/clave",
                                                        "cuenta/seguridad"};
    bool de_cuenta = false;
    for (auto c : CUENTA) de_cuenta = de_cuenta || pagina == c;
    // Only under a bare host: a stored text with a path, a query or user
    // information would open some other page on the user's behalf.
    if (!de_cuenta || !servidor || !encuentro::servidor_sin_ruta(*servidor)) return std::nullopt;
    sitio = sitio_de(base_api_de_servidor(*servidor));
  }
  if (!sitio) return std::nullopt;
  return *sitio + "/" + std::string(pagina);
}

}  // namespace app
