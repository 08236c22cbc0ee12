#pragma once
// White space as users type it: the Unicode White_Space set over UTF-8, so a
// no-break space pasted from a web page counts like an ASCII one. Characters
// are read by the one UTF-8 rule: an ill-formed part (an overlong space
// included) is never white space.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nucleo {

bool es_espacio(char32_t c);
// Bytes of the white-space character at the start of `texto`, or 0.
std::size_t largo_espacio(std::string_view texto);

std::string_view recortar_espacios(std::string_view texto);
std::string quitar_espacios(std::string_view texto);
// The runs between white space, none of them empty.
std::vector<std::string_view> partir_en_espacios(std::string_view texto);

}  // namespace nucleo
