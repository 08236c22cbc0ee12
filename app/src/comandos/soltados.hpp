#pragma once
// The window's drop hook: the newest sets of files dropped on the window.
#include <chrono>
#include <string>
#include <vector>

#include "estado/estado.hpp"

namespace app {

// Appends one drop (paths in the window's order, the monotonic time now);
// with MAX_SOLTADOS held, the oldest goes first.
void anotar_soltados(Estado& estado, const std::vector<std::string>& rutas,
                     std::chrono::steady_clock::time_point ahora = std::chrono::steady_clock::now());

}  // namespace app
