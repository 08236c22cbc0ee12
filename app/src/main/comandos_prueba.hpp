#pragma once
// Test builds only: commands that let the window tests drive the bridge
// from the back end's side. Never in the program users get.
#include <optional>
#include <string>
#include <vector>

#include "comandos/aplicacion.hpp"
#include "ventana/ventana.hpp"

namespace app {

bool despachar_prueba(Ambiente& ambiente, Ventana& ventana, Llamada& llamada);

// "--ca-de-prueba=<file>": the PEM of the one CA that account requests
// trust instead of the system's store (the window suites' account double).
// None without the argument or when the file cannot be read.
std::optional<std::string> ca_de_prueba(const std::vector<std::string>& argumentos);

}  // namespace app
