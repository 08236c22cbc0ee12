#pragma once
// UTF-8 for names that come from the peer or the file system: invalid
// sequences become U+FFFD, one per maximal invalid subpart.
#include <string>
#include <string_view>

namespace nucleo {

std::u32string decodificar_utf8(std::string_view bytes);
std::string codificar_utf8(std::u32string_view texto);
std::string utf8_con_reemplazo(std::string_view bytes);

}  // namespace nucleo
