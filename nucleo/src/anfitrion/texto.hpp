#pragma once
// UTF-8 checks for bytes that come from outside (permits, the host name).
#include <string>
#include <string_view>

namespace nucleo {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool es_utf8_valido(std::string_view bytes);

// The bytes as text, each ill-formed subsequence replaced by U+FFFD.
std::string utf8_con_reemplazos(std::string_view bytes);

// Overwrites every byte a text may have held, then empties it.
void borrar_texto(std::string& texto);

}  // namespace nucleo
