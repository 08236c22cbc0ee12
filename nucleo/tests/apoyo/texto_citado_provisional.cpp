// Stand-in for the protocol module's quoting helper until its debug-text
// file is in the tree; weak, so the real definition wins as soon as it is
// linked. Delete this file then.
#include <string>
#include <string_view>

namespace nucleo {

__attribute__((weak)) std::string texto_citado(std::string_view texto) {
  std::string r = "\"";
  for (char c : texto) {
    if (c == '"' || c == '\\') r.push_back('\\');
    r.push_back(c);
  }
  r.push_back('"');
  return r;
}

}  // namespace nucleo
