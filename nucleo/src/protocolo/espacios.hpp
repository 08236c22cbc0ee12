#pragma once
// White space as users type it: the Unicode White_Space set over UTF-8, so a
// no-break space pasted from a web page counts like an ASCII one.
#include <string>
#include <string_view>

namespace nucleo {

std::string_view recortar_espacios(std::string_view texto);
std::string quitar_espacios(std::string_view texto);

}  // namespace nucleo
