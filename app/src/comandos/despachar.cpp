#include "comandos/despachar.hpp"

namespace app {

bool despachar_comando(Ambiente&, Llamada&) {
  // No command is known yet.
  return false;
}

void lanzar_tarea(Ambiente& ambiente, Llamada llamada, std::function<void(Ambiente&, Llamada&)> trabajo) {
  auto* a = &ambiente;
  ambiente.tareas.lanzar([a, llamada = std::move(llamada), trabajo = std::move(trabajo)]() mutable {
    trabajo(*a, llamada);
  });
}

}  // namespace app
