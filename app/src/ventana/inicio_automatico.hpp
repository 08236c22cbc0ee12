#pragma once
// The desktop's start-at-login entry: an autostart file that runs the
// program with exactly the argument "--al-iniciar".
#include <string>

namespace app {

// The entry's text for the program at `programa`.
std::string entrada_inicio(const std::string& nombre, const std::string& programa);
// Writes (whole, then renamed into place) or removes
// "<carpeta>/autostart/<identificador>.desktop"; false on failure.
bool poner_inicio_automatico(const std::string& carpeta_config, const std::string& identificador,
                             const std::string& nombre, const std::string& programa, bool activo);

}  // namespace app
