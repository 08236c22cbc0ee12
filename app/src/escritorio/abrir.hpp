#pragma once
// Opening a folder or an address with the desktop's own programs.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace app {

// What the user reads when the desktop's opener is missing or fails; "{}"
// is what was to be opened ("la carpeta", "la página").
inline constexpr const char* kFaltaAbridor = "No se puede abrir {}: falta xdg-open en este equipo.";
inline constexpr const char* kAbridorFallo = "El escritorio no pudo abrir {}.";

struct TiemposApertura {
  // An opener still running this long is taken as working: some wait for
  // the program they started until its window closes.
  std::chrono::milliseconds espera{3000};
};

// Nothing when it opened (or is still at it), else the sentence to show.
using AlAbrir = std::function<void(tl::expected<void, std::string>)>;

// The folder `mostrar_archivo` opens: the path (or the received-files
// folder when none), its parent when it is not an existing folder; none
// unless that is an absolute path of an existing folder.
std::optional<std::string> carpeta_a_mostrar(const std::optional<std::string>& ruta,
                                             const std::string& carpeta_recibidos);

// "xdg-open <direccion>" as an argument vector (no shell), not waited for:
// `al_abrir` runs once, on the main loop, when the opener ends or at
// `espera`; at once when it cannot be started. `que` names what is opened
// in the sentences.
void abrir_con_el_escritorio(const std::string& direccion, const std::string& que, AlAbrir al_abrir,
                             const TiemposApertura& tiempos = {});

}  // namespace app
