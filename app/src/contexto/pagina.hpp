#pragma once
// Names fixed when the page was built (cmake/construir_pagina.py writes
// their definitions).
#include <string>
#include <string_view>
#include <vector>

namespace app {

extern const char* const RUTA_GUION;    // "/assets/index-<hash>.js"
extern const char* const RUTA_HOJA;     // "/assets/index-<hash>.css"
extern const char* const HUELLA_GUION;  // "'sha256-<Base64 of the bundle's SHA-256>'"
// Every served path, sorted by bytes.
const std::vector<std::string_view>& rutas_pagina();

}  // namespace app
