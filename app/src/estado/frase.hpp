#pragma once
// The sentence the page shows for an error of the session core.
#include <string>

#include "protocolo/error_nucleo.hpp"

namespace app {

// Network errors by their kind and errno, never by their text; every other
// kind its display text.
std::string frase_de_error(nucleo::ErrorNucleo error);

}  // namespace app
