#pragma once
// Text that held a secret.
#include <string>

namespace nucleo {

// Overwrites every byte a text may have held, then empties it.
void borrar_texto(std::string& texto);

}  // namespace nucleo
