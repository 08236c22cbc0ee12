#pragma once
// UTF-8 for bytes that come from outside (the peer, the file system, permits,
// stored files): one reading of what is well-formed, used by every module.
// An ill-formed part (the longest prefix of a valid sequence, at least one
// byte) becomes one U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace nucleo {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool es_utf8_valido(std::string_view bytes);

// The bytes as text, each ill-formed part replaced by U+FFFD.
std::string utf8_con_reemplazos(std::string_view bytes);

// The character at `i`: its length in bytes (at least one) and its code
// point, U+FFFD for an ill-formed part.
std::size_t leer_caracter(std::string_view bytes, std::size_t i, char32_t& c);

// Code points, each ill-formed part read as U+FFFD; and back again.
std::u32string decodificar_utf8(std::string_view bytes);
std::string codificar_utf8(std::u32string_view texto);

}  // namespace nucleo
