#pragma once
#include <string>
#include <string_view>

namespace nucleo {

// The system host name as text, every trailing ".local" removed.
std::string nombre_equipo();

// The same rule on given bytes: bad UTF-8 becomes U+FFFD.
std::string nombre_equipo_desde(std::string_view bytes);

}  // namespace nucleo
