#pragma once
// Test builds only: commands that let the window tests drive the bridge
// from the back end's side. Never in the program users get.
#include "comandos/aplicacion.hpp"
#include "ventana/ventana.hpp"

namespace app {

bool despachar_prueba(Ambiente& ambiente, Ventana& ventana, Llamada& llamada);

}  // namespace app
