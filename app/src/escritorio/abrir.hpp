#pragma once
// Opening a folder or an address with the desktop's own programs.
#include <optional>
#include <string>

namespace app {

// The folder `mostrar_archivo` opens: the path (or the received-files
// folder when none), its parent when it is not an existing folder; none
// unless that is an absolute path of an existing folder.
std::optional<std::string> carpeta_a_mostrar(const std::optional<std::string>& ruta,
                                             const std::string& carpeta_recibidos);

// "xdg-open <direccion>" as an argument vector (no shell), not waited for;
// a failure to start is ignored.
void abrir_con_el_escritorio(const std::string& direccion);

}  // namespace app
