#pragma once
// The page's commands by name.
#include "comandos/aplicacion.hpp"
#include "comandos/llamada.hpp"

#include <string_view>

namespace app {

// Runs a known command on the main thread, or starts its task on the pool,
// and answers through the call's handle; true when the name is a command.
// An unknown name leaves the call untouched (unanswered) and gives false.
bool despachar_comando(Ambiente& ambiente, Llamada& llamada);

// Whether `nombre` is one of the page's commands (exact bytes).
bool es_comando(std::string_view nombre);

// A command's work on the task pool: the call moves into the task, and a
// pool that no longer takes tasks answers the call's internal error.
void lanzar_tarea(Ambiente& ambiente, Llamada llamada, std::function<void(Ambiente&, Llamada&)> trabajo);

}  // namespace app
