#include "comandos/despachar.hpp"

namespace app {

bool despachar_comando(Aplicacion&, Llamada&) {
  // No command is known yet.
  return false;
}

void lanzar_tarea(Aplicacion& aplicacion, Llamada llamada, std::function<void(Aplicacion&, Llamada&)> trabajo) {
  auto* app = &aplicacion;
  aplicacion.tareas.lanzar([app, llamada = std::move(llamada), trabajo = std::move(trabajo)]() mutable {
    trabajo(*app, llamada);
  });
}

}  // namespace app
