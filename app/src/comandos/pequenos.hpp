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

// The folder `mostrar_archivo` opens: the path (or the received-files
// folder when none), its parent when it is not an existing folder; none
// unless that is an absolute path of an existing folder.
std::optional<std::string> carpeta_a_mostrar(const std::optional<std::string>& ruta,
                                             const std::string& carpeta_recibidos);

// "xdg-open <direccion>" as an argument vector (no shell), not waited for;
// a failure to start is ignored.
void abrir_con_el_escritorio(const std::string& direccion);

}  // namespace app
