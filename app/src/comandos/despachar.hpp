#pragma once
// The page's commands by name.
#include "comandos/aplicacion.hpp"
#include "comandos/llamada.hpp"

namespace app {

// Runs a known command on the main thread, or starts its task on the pool,
// and answers through the call's handle; true when the name is a command.
// An unknown name leaves the call untouched (unanswered) and gives false.
bool despachar_comando(Aplicacion& aplicacion, Llamada& llamada);

// A command's work on the task pool: the call moves into the task, and a
// pool that no longer takes tasks answers the call's internal error.
void lanzar_tarea(Aplicacion& aplicacion, Llamada llamada, std::function<void(Aplicacion&, Llamada&)> trabajo);

}  // namespace app
