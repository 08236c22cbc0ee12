#pragma once
// The small commands that belong to no other part of the shell.
#include <optional>
#include <string>
#include <string_view>

#include "comandos/llamada.hpp"

namespace app {

inline constexpr const char* FRASE_SOLO_WINDOWS = "Abrir como administrador es solo para Windows.";
// The maker's help site, as a server text (its account-API base gives the
// site's address).
inline constexpr std::string_view SITIO_AYUDA = "ayuda.brelmit.com";

// {"pantalla": true, "accesibilidad": true}: nothing to ask on this system.
Json respuesta_permisos();

// The address `abrir_pagina` opens for `pagina`, or none: help pages on the
// help site, the five account pages on the configured server's site when
// that server text names a host and nothing more.
std::optional<std::string> direccion_de_pagina(std::string_view pagina, const std::optional<std::string>& servidor);

}  // namespace app
