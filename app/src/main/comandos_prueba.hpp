#pragma once
// Test builds only: commands that let the window tests drive the bridge
// from the back end's side. Never in the program users get.
#include "comandos/aplicacion.hpp"
#include "ventana/ventana.hpp"

namespace app {

// Drops recorded for the tests (the newest 8).
void anotar_soltados_prueba(std::vector<std::string> rutas);

bool despachar_prueba(Aplicacion& aplicacion, Ventana& ventana, Llamada& llamada);

}  // namespace app
